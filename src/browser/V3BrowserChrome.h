#pragma once

// The chrome of the account browser windows in gtkmm: pills, the account region, glyph buttons, the
// navigation pill, the address field, the round toolbar buttons, the toolbar bar with its layout, the
// auxiliary window that closes on Control-W and Escape, the hover tips, and the window content view
// (bar of 54 on top, page below, sheets as overlay cards). Main thread only; styled by the CSS of
// V3BrowserStyle.

#include <gtkmm.h>

#include <gdkmm/rectangle.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/V3BrowserStyle.h"

namespace orv::browser {

// Installs the chrome's CSS on the default display (once).
void installBrowserChromeStyle();

// A toolbar icon: the PNG `named` among the chrome's GResources (in BrowserToolbarIcons/, else at the
// top level), drawn in the control's colour at 17 px; else the GTK symbolic icon standing for
// `fallbackSymbol` at 15 px. `tip` becomes its accessible description.
Gtk::Image* toolbarIcon(const std::string& named, const std::string& fallbackSymbol, const std::string& tip);
// The resource path toolbarIcon() takes for a name, or none.
std::optional<std::string> toolbarIconResource(const std::string& named);

namespace V3HoverTip {
enum class Side { above, below, left, right };
using TextProvider = std::function<std::optional<std::string>()>;
// Replaces the view's tip; no provider only removes it. The text is asked afresh at each entry.
void set(Gtk::Widget& view, Side side, TextProvider provider);
void set(Gtk::Widget& view, const std::optional<std::string>& text, Side side);
// Shows the one tip card of the process next to the view (`gap` away). Shows nothing (and leaves a tip
// on screen as it is) for an empty text, a view outside a window, a window with an attached sheet or
// the suppressed window.
void show(const std::string& text, Gtk::Widget& view, Side side, int gap = 8);
// Where a tip stands: beside a rectangle of the view (none: the whole view), with extra space between
// its lines, `gap` away. GTK places the card; where the side lacks room the card may stand on the other.
struct Placement {
  std::optional<Gdk::Rectangle> anchor;
  double lineSpacing = 0;
  int gap = 8;
};
void show(const std::string& text, Gtk::Widget& view, Side side, const Placement& placement);
void hide();
// Hides the tip only when it belongs to `view`.
void hide(Gtk::Widget& ownedBy);
// While set, show() shows nothing but for views inside the permitted root; setting it hides the tip on
// screen; clearing it forgets the permitted root.
void setSuppressed(bool suppressed);
// The view (held weakly) whose subtree may still show tips while tips are suppressed; none clears it.
void permitWhileSuppressed(Gtk::Widget* root);
// A window in which no tip shows (held weakly: it clears itself when the window goes). Setting a window
// hides the tip on screen, whichever window it is in; clearing it shows nothing by itself.
void setSuppressedWindow(Gtk::Window* window);
Gtk::Window* suppressedWindow();
// Tells whether a view lies under a sheet attached to its window (a view inside the sheet itself does
// not): the shell's sheet host installs it; none: no sheets.
void setSheetProbe(std::function<bool(Gtk::Window&, Gtk::Widget&)> probe);
// The view whose tip is on screen, or none.
Gtk::Widget* ownerForValidation();
bool isVisibleForValidation();
std::string visibleTextForValidation();
}  // namespace V3HoverTip

class V3BrowserPill : public Gtk::Box {
 public:
  V3BrowserPill(std::optional<int> width, bool dim = false, int height = 32);
  const std::optional<std::string>& tip() const { return tip_; }
  // Attaches the hover tip below the pill, read when the pointer enters.
  void setTip(std::optional<std::string> tip);

 private:
  std::optional<std::string> tip_;
};

class V3BrowserAccountRegion : public V3BrowserPill {
 public:
  explicit V3BrowserAccountRegion(const std::string& displayName, double minWidth = 96, double extra = 28);
  void updateDisplayName(const std::string& name) { name_.set_text(name); }
  std::string displayName() const { return name_.get_text(); }
  // The name's width in the region's font (13.5 px semibold), one line.
  static double measureName(Gtk::Widget& context, const std::string& name);

 private:
  Gtk::Label name_;
};

class V3BrowserGlyphButton : public Gtk::Button {
 public:
  V3BrowserGlyphButton(const std::string& symbol, bool enabled, const std::string& tip);
  std::function<void()> onClick;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

 private:
  bool enabled_;
};

class V3BrowserNavigationPill : public V3BrowserPill {
 public:
  explicit V3BrowserNavigationPill(const std::string& forwardTip = "前进");
  V3BrowserGlyphButton& back() { return back_; }
  V3BrowserGlyphButton& forward() { return forward_; }

 private:
  V3BrowserGlyphButton back_{"chevron.left", false, "后退"};
  Gtk::Box separator_;
  V3BrowserGlyphButton forward_;
};

class V3BrowserAddressField : public V3BrowserPill {
 public:
  explicit V3BrowserAddressField(const std::string& placeholder = "输入网址，或点右边「平台网址」");
  std::function<void(const std::string&)> onSubmit;
  std::function<void()> onReload;
  std::string url() const { return field_.get_text(); }
  void setUrl(const std::string& text) { field_.set_text(text); }
  void setPlaceholder(const std::string& placeholder) { field_.set_placeholder_text(placeholder); }
  void submitAddress();
  V3BrowserGlyphButton& reload() { return reload_; }
  Gtk::Entry& entryForValidation() { return field_; }

 private:
  Gtk::Image globe_;
  Gtk::Entry field_;
  V3BrowserGlyphButton reload_{"arrow.clockwise", true, "刷新"};
};

class V3BrowserToolbarIconButton : public V3BrowserPill {
 public:
  // An image among the chrome's resources, with the symbol shown when the image is missing.
  struct Asset {
    std::string name;
    std::string fallbackSymbol;
  };

  V3BrowserToolbarIconButton(const std::string& symbol, const std::string& tip, bool primary = false,
                             bool disabled = false, double hoverAlpha = 0.08, bool showsHoverShadow = false);
  V3BrowserToolbarIconButton(const Asset& asset, const std::string& tip, bool primary = false, bool disabled = false,
                             double hoverAlpha = 0.08, bool showsHoverShadow = false);
  std::function<void()> onClick;
  bool isEnabled() const { return button_.get_sensitive(); }
  void setEnabled(bool enabled);
  void updateTip(const std::string& tip);
  void run();
  // The pointer entered or left (the motion controller calls these).
  void setHovered(bool hovered);
  ToolbarIconAppearance appearance() const;

 private:
  void refreshSurface();
  Gtk::Overlay stack_;
  Gtk::Box surface_;
  Gtk::Button button_;
  Glib::RefPtr<Gtk::CssProvider> look_;
  bool primary_;
  double hoverAlpha_;
  bool showsHoverShadow_;
  bool hovered_ = false;
};

class V3BrowserBookmarkButton : public V3BrowserToolbarIconButton {
 public:
  V3BrowserBookmarkButton();
  ~V3BrowserBookmarkButton() override;
  std::function<void()> onEdit;
  // The context menu: one item "修改收藏网址…" while onEdit is set (shown while the button is on
  // screen); no menu otherwise.
  bool showMenu();
  // Closes the context menu when it is open (before its window goes away).
  void dismissMenu() { menu_.popdown(); }
  void editBookmark() {
    if (onEdit) onEdit();
  }

 private:
  Gtk::Popover menu_;
  Gtk::Button editItem_{"修改收藏网址…"};
};

// Wrapping of the bar's groups: the platform's glass is not here, so the plain fallback serves.
struct V3BrowserToolbarLayout {
  static bool nativeGlassEnabledForValidation();
  static Gtk::Widget& glass(Gtk::Widget& view, double cornerRadius);
  static void glassStyle(Gtk::Widget& widget, double cornerRadius, const std::string& extra = {});
};

// The bar: the window's title bar area (it drags the window), grey on a start page (lighter while the
// window is not active), white once a page is shown. Lays out its groups by toolbarLayout().
class V3BrowserToolbarView : public Gtk::Widget {
 public:
  V3BrowserToolbarView();
  ~V3BrowserToolbarView() override;
  bool showsStartPage() const { return showsStartPage_; }
  void setShowsStartPage(bool shows);
  // Fills the bar: window controls, the left group (account, navigation), the centre group (platform,
  // address) and the actions.
  void assemble(Gtk::Widget& account, Gtk::Widget& navigation, Gtk::Widget& platform, Gtk::Widget& address,
                const std::vector<Gtk::Widget*>& actions);
  const ToolbarLayout& lastLayoutForValidation() const { return layout_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void place(Gtk::Widget& child, double x, int width, int barHeight);
  bool showsStartPage_ = true;
  Gtk::WindowControls controls_{Gtk::PackType::START};
  Gtk::Box left_{Gtk::Orientation::HORIZONTAL, 10};
  Gtk::Box centre_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box actionsHost_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Widget* address_ = nullptr;
  Gtk::Widget* account_ = nullptr;
  ToolbarLayout layout_;
};

// A window that closes itself on Control-W and on Escape (seen before any child gets the key), unless
// a sheet is attached.
class V3AuxiliaryCloseWindow : public Gtk::Window {
 public:
  V3AuxiliaryCloseWindow();
  // The key handler of the capture-phase controller; true when it consumed the key.
  bool handleCloseShortcut(guint keyval, Gdk::ModifierType state);
  int attachedSheets = 0;
};

class V3BrowserWindowContentView : public Gtk::Overlay {
 public:
  V3BrowserWindowContentView(const std::string& addressPlaceholder, const std::string& forwardTip, bool glassBackground);
  ~V3BrowserWindowContentView() override;

  V3BrowserToolbarView& bar() { return bar_; }
  Gtk::Box& page() { return page_; }
  // Where the account's web view goes (a GtkBox: HumanVerifiedCaptureBrowser::attach takes it).
  GtkWidget* webViewHost() { return GTK_WIDGET(page_.gobj()); }
  V3BrowserAddressField& address() { return address_; }
  V3BrowserNavigationPill& navigation() { return navigation_; }
  V3BrowserBookmarkButton& platform() { return platform_; }

  std::function<void()> onOpenPlatform;
  std::function<bool(const std::string&)> onEditPlatform;

  const std::string& platformURL() const { return platformURL_; }
  void setPlatformURL(std::string url);
  virtual void platformURLDidChange() {}
  virtual void openPlatform();
  void presentBookmarkEditor(const std::string& name, const std::string& url,
                             std::function<void(const std::string&, const std::string&)> save);

  // A sheet: a card over a dimmed window; the buttons end it. Returns the card (for tests).
  Gtk::Box& presentSheet(const std::string& message, const std::string& informative, Gtk::Widget* accessory,
                         const std::vector<std::pair<std::string, std::function<void()>>>& buttons);
  bool hasSheet() const { return sheet_ != nullptr; }
  // Presses the sheet's button with this label (tests); false when there is none.
  bool pressSheetButtonForValidation(const std::string& label);
  void endSheet();

 private:
  Gtk::Box column_{Gtk::Orientation::VERTICAL};
  V3BrowserToolbarView bar_;
  Gtk::Box page_;
  V3BrowserAddressField address_;
  V3BrowserNavigationPill navigation_;
  V3BrowserBookmarkButton platform_;
  std::string platformURL_;
  Gtk::Box* sheet_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A browser window: hidden title (the bar stands in for it), the given size and minimum, the content
// as child; transparent when asked.
V3AuxiliaryCloseWindow* makeBrowserWindow(const std::string& title, int width, int height, int minWidth, int minHeight,
                                          Gtk::Widget& content, bool transparent);

// Renders a widget (shown in a window) into a PNG file; false when it could not.
bool saveWidgetPng(Gtk::Widget& widget, const std::string& path);

}  // namespace orv::browser
