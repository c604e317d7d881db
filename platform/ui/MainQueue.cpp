/*
 * Jobs are queued even from the main thread, so none runs inside post(); without an application
 * object they are dropped.
 */
#include "platform/ui/MainQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace platform::ui {

void MainQueue::post(std::function<void()> job) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

}  // namespace platform::ui
