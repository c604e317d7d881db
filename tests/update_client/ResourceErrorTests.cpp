/*
 * Pins down the texts, codes and ownership behaviour of ResourceError. Tables pair each factory
 * with its code, its fixed Russian text and that text's byte count, and the loops compare
 * message() with the fixed text plus the description of a made-up cause. Separate tests cover the
 * timeout case with its closing text, a ResourceError nested in another, a copy that outlives its
 * original, and raise().
 */
#include "update_client/ResourceError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/support/ThrownResourceError.hpp"

using platform::BasicError;
using update_client::ResourceError;

namespace {

// The description is exactly `text`, so a test can predict the tail of the message that a factory
// builds from this cause.
std::shared_ptr<const BasicError> described(const std::string& text) {
    return std::make_shared<BasicError>("Test", 1, text);
}

// `bytes` states the length of `fixed` a second time, by hand: a Latin look-alike typed for a
// Cyrillic letter looks the same but makes the UTF-8 text one byte shorter.
struct CarryingCase {
    std::function<ResourceError(platform::ErrorPtr)> make;
    long code;
    std::string fixed;
    size_t bytes;
};

}  // namespace

TEST(ResourceError, CasesWithAnUnderlyingErrorAppendItsDescription) {
    const CarryingCase cases[] = {
        {ResourceError::createFolder, 0, "Ошибка при создании папки:\n\n", 50},
        {ResourceError::copyJava, 1, "Не удалось скопировать JDK в папку назначения:\n\n", 84},
        {ResourceError::unzipJava, 2, "Не удалось разархивировать JDK в папке назначения:\n\n", 92},
        {ResourceError::failedDownloadLoaderModel, 3,
         "Не удалось проверить наличие новой версии лаунчера:\n\n", 97},
        {ResourceError::failedToRunLauncher, 4, "Не удалось запустить лаунчер при помощи JDK:\n\n",
         80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // size() counts UTF-8 bytes, two for each Cyrillic letter: the folder text has 22 letters,
        // 3 spaces, a colon and 2 line breaks, so 44 + 3 + 1 + 2 = 50.
        EXPECT_EQ(c.fixed.size(), c.bytes);
        const ResourceError error = c.make(described("cause"));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.domain(), "Tolvera_Duder.ResourceError");
        EXPECT_EQ(error.message(), c.fixed + "cause");
        // An empty description leaves the fixed text whole, with the two line breaks at its end.
        EXPECT_EQ(c.make(described("")).message(), c.fixed);
    }
}

TEST(ResourceError, TimeoutRequestEndsWithItsClosingText) {
    const std::string fixed = "Ошибка при запросе в сеть:\n\n";
    const std::string closing = "\n\nПопробуйте проверить подключение к интернету";
    EXPECT_EQ(fixed.size(), 49u);
    EXPECT_EQ(closing.size(), 86u);
    EXPECT_EQ(ResourceError::timeoutRequest(described("lost")).message(), fixed + "lost" + closing);
    // Nothing is collapsed when the description is empty: the two line breaks ending `fixed` and
    // the two starting `closing` stand together as four.
    EXPECT_EQ(ResourceError::timeoutRequest(described("")).message(), fixed + closing);
    EXPECT_EQ(ResourceError::timeoutRequest(described("x")).code(), 5);
}

TEST(ResourceError, CasesWithoutAnUnderlyingErrorShowTheFixedTextAlone) {
    const struct {
        ResourceError error;
        long code;
        std::string text;
        size_t bytes;
    } cases[] = {
        {ResourceError::getJavaZipURL(), 6, "Не удалось найти JDK", 34},
        {ResourceError::failedToGetFirstObjectFromLoaderModel(), 7,
         "Не обнаружен объект в массиве для поиска пути к скачке лаунчера", 116},
        {ResourceError::failedGetLoaderModel(), 8, "Не удалось найти путь к скачке лаунчера", 72},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(c.text.size(), c.bytes);
        EXPECT_EQ(c.error.underlying(), nullptr);
    }
}

TEST(ResourceError, AsAPlainErrorItHasOnlyTheGenericDescription) {
    const auto inner =
        std::make_shared<ResourceError>(ResourceError::failedToGetFirstObjectFromLoaderModel());
    // The plain description carries just the domain and code 7, not the Russian text. An outer
    // error appends this description, so message() of a nested ResourceError does not show up in
    // the outer message.
    EXPECT_EQ(inner->localizedDescription(),
              "The operation couldn’t be completed. (Tolvera_Duder.ResourceError error 7.)");
    EXPECT_EQ(ResourceError::failedDownloadLoaderModel(inner).message(),
              "Не удалось проверить наличие новой версии лаунчера:\n\n"
              "The operation couldn’t be completed. (Tolvera_Duder.ResourceError error 7.)");
}

TEST(ResourceError, CopiesShareTheUnderlyingErrorAndOutliveTheOriginal) {
    auto cause = described("disk full");
    std::optional<ResourceError> copy;
    {
        const ResourceError original = ResourceError::copyJava(cause);
        copy = original;
        EXPECT_EQ(original.underlying(), copy->underlying());
    }
    // The original is gone by now and this drops the test's own reference, so the text below can
    // come only from the cause that the copy keeps alive.
    cause.reset();
    EXPECT_EQ(copy->message(), "Не удалось скопировать JDK в папку назначения:\n\ndisk full");
}

TEST(ResourceError, RaiseThrowsTheCaseInsideAnErrorException) {
    const auto error =
        test_support::thrownResourceError([] { ResourceError::getJavaZipURL().raise(); });
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::getJavaZipURL);
}
