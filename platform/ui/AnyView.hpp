#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The declarative view tree: plain values that describe what a window shows. A renderer turns a
// tree into widgets; the values themselves know nothing of the toolkit. Lengths are in points.
namespace platform::ui {

struct Element;

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    bool operator==(const Alignment&) const = default;
};

// A set of edges, for margins.
enum class Edge : unsigned { top = 1, leading = 2, bottom = 4, trailing = 8 };
struct EdgeSet {
    unsigned bits = 0;

    static constexpr EdgeSet all() { return {15}; }
    constexpr bool contains(Edge edge) const { return (bits & static_cast<unsigned>(edge)) != 0; }
    bool operator==(const EdgeSet&) const = default;
};

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// The text styles the program sets; a text without one has the toolkit's body font.
enum class Font { title2 };

class AnyView;

// True for the element kinds below.
template <class E>
struct IsElement : std::false_type {};

// A view of the program's own: a value with `AnyView body() const`, built when it is shown.
template <class V>
concept ViewWithBody = requires(const V& view) {
    { view.body() } -> std::same_as<AnyView>;
};

// One node of the tree, holding the element it describes. Copies share the element.
class AnyView {
public:
    template <class E>
    requires IsElement<E>::value AnyView(E element);  // NOLINT: every element is a view
    template <ViewWithBody V>
    AnyView(V view);  // NOLINT: as is every view of the program's own

    const Element& element() const { return *element_; }
    // The element when it is of kind E, else none.
    template <class E>
    const E* as() const;

    AnyView frame(double width, double height, Alignment alignment = Alignment::center()) const;
    AnyView padding(EdgeSet edges, double length) const;
    AnyView onAppear(std::function<void()> action) const;

private:
    std::shared_ptr<const Element> element_;
};

enum class ResizingMode { tile, stretch };

// An image by name from the bundle's resources ("<name>.png").
struct Image {
    std::string name;
    bool isResizable = false;
    EdgeInsets capInsets;
    ResizingMode resizingMode = ResizingMode::stretch;

    explicit Image(std::string named) : name(std::move(named)) {}
    // Without this the image keeps its own size; with it, it fills whatever space it is given.
    Image resizable(EdgeInsets insets = {}, ResizingMode mode = ResizingMode::stretch) const;
};

// A text given by its localisation key. The bundle carries no string tables, so the key is shown as
// it stands.
struct Text {
    std::string key;
    std::optional<Font> style;

    explicit Text(std::string localizationKey) : key(std::move(localizationKey)) {}
    Text font(Font font) const;
};

struct VStack {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    // None: the toolkit's default spacing.
    std::optional<double> spacing;
    std::vector<AnyView> children;
};

// Places its content in a space of exactly this size.
struct Frame {
    AnyView content;
    double width;
    double height;
    Alignment alignment;
};

struct Padding {
    AnyView content;
    EdgeSet edges;
    double length;
};

// Runs the action each time the content comes on screen.
struct OnAppear {
    AnyView content;
    std::function<void()> action;
};

// A view of the program's own; its body is asked for when the view is built.
struct Custom {
    std::function<AnyView()> build;
};

struct Element : std::variant<Image, Text, VStack, Frame, Padding, OnAppear, Custom> {
    using variant::variant;
};

template <>
struct IsElement<Image> : std::true_type {};
template <>
struct IsElement<Text> : std::true_type {};
template <>
struct IsElement<VStack> : std::true_type {};
template <>
struct IsElement<Frame> : std::true_type {};
template <>
struct IsElement<Padding> : std::true_type {};
template <>
struct IsElement<OnAppear> : std::true_type {};
template <>
struct IsElement<Custom> : std::true_type {};

template <class E>
requires IsElement<E>::value AnyView::AnyView(E element)
    : element_(std::make_shared<const Element>(std::move(element))) {}

template <ViewWithBody V>
AnyView::AnyView(V view) : AnyView(Custom{[view = std::move(view)] { return view.body(); }}) {}

template <class E>
const E* AnyView::as() const {
    return std::get_if<E>(element_.get());
}

}  // namespace platform::ui
