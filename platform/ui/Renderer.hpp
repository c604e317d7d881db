#pragma once

#include <QWidget>
#include <memory>

#include "platform/foundation/Bundle.hpp"
#include "platform/ui/AnyView.hpp"

namespace platform::ui {

// Builds the widgets for a view tree, one widget per element. Images are looked up by name among
// the bundle's resources. Points are taken as device-independent pixels.
std::unique_ptr<QWidget> render(const AnyView& view,
                                const platform::Bundle& bundle = platform::Bundle::main());

// The toolkit's defaults that a tree may leave open.
constexpr double kDefaultStackSpacing = 8;
constexpr int kTitle2PixelSize = 17;

}  // namespace platform::ui
