#pragma once

// One betting account's card in the scheduler's sidebar: its name and share, the proxy line with the
// last latency, four amounts, the status and manual-assistance lamps, the enable toggle (停用 / 启用)
// and the four actions 登录, 退出, 网页, 编辑. Everything it shows comes from the account's display
// snapshot; every click becomes a homepage command sent through the display model, and a control is
// enabled only while the model would send its command. Only the account list makes cards.
//
// The face is drawn with cairo (a gradient per state, the market mark as a faint watermark, a gloss);
// the two shadows are CSS box-shadows of two plates under it; the children are placed from the pure
// `cardFrames`. Main thread only.

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "ui/DesignTokens.h"
#include "ui/Motion.h"
#include "ui/V3AccountCardFont.h"
#include "ui/V3Dialog.h"
#include "ui/V3SidebarParts.h"
#include "ui/V3WalletArt.h"

typedef struct _cairo cairo_t;

namespace orv::kit {
class SettingsStore;
}

namespace orv::ui {

class V3HomepageDisplayModel;

// Where the children of a card of W × H lie. The lamps, the band and the panel are in the card's
// coordinates (y down); the name, the proxy line and the toggle in the band's; the amount rows and the
// buttons in the panel's.
struct V3AccountCardFrames {
  V3Frame lamp;
  V3Frame assistanceLamp;
  V3Frame band;
  V3Frame toggle;
  V3Frame proxy;
  bool proxyShown = false;
  V3Frame name;
  V3Frame panel;
  std::array<V3Frame, 4> rows;
  std::array<V3Frame, 4> buttons;
};

// One part of the proxy line: its text, weight and colour.
struct V3ProxyLinePart {
  std::string text;
  int weight = FontWeight::regular;
  Rgba color;
  friend bool operator==(const V3ProxyLinePart&, const V3ProxyLinePart&) = default;
};

struct V3ProxyLine {
  std::vector<V3ProxyLinePart> parts;
  // Whether a click on the line starts a proxy check (its tooltip then offers it).
  bool checkable = false;
};

class V3AccountCardView : public Gtk::Widget {
 public:
  static constexpr double cardHeight = 160;
  static constexpr double bandHeight = 37;
  static constexpr double panelInset = 5;
  static constexpr double panelRadius = 15;
  static constexpr double hoverAnimationDuration = 0.072;
  static constexpr double hoverScale = 1.012;
  static constexpr CubicBezier kHoverCurve{0.2, 0.9, 0.3, 1.2};
  static constexpr Rgba profitUpColor = Rgba::bytes(47, 108, 246);
  static constexpr Rgba profitDownColor = Rgba::bytes(255, 59, 48);
  static constexpr Rgba proxyGreen = Rgba::bytes(92, 255, 157);
  static constexpr Rgba proxyRed{1.0, 0.42, 0.40, 1};
  static constexpr Rgba proxyDefault = Rgba::grey(1, 0.6);
  static constexpr const char* kEmptyAmount = "—";
  static constexpr const char* kLoginRecoveryTitle = "登录时优先自动恢复";
  // When true as a card is made, that card hides its four action buttons.
  static bool hidesActionButtons;

  V3AccountCardView(std::shared_ptr<V3HomepageDisplayModel> model, executor::AccountCardPresentationSnapshot snapshot);
  ~V3AccountCardView() override;
  V3AccountCardView(const V3AccountCardView&) = delete;
  V3AccountCardView& operator=(const V3AccountCardView&) = delete;

  // Shows a newer snapshot of the same account; an equal one only refreshes command availability.
  void apply(const executor::AccountCardPresentationSnapshot& snapshot);
  // Re-reads from the model which commands may be sent now.
  void refreshCommandAvailabilityFromModel() { refreshCommandAvailability(); }
  const foundation::AccountID& accountID() const { return snapshot_.id; }
  const executor::AccountCardPresentationSnapshot& snapshot() const { return snapshot_; }
  V3WalletArt::PanelState panelState() const { return panelState(snapshot_); }

  // The settings the login-recovery preference is kept in (a store in memory until the program
  // installs its own).
  static void useSettingsStore(std::shared_ptr<kit::SettingsStore> store);
  static std::shared_ptr<kit::SettingsStore> settingsStore();

  // --- Pure rules ----------------------------------------------------------------------------------

  // "名-成数", or the name alone when the share is empty or "—".
  static std::string nameText(const std::string& displayName, const std::string& shareText);
  // The status, then 需要人工协助, 同步失败, 本期未分销 as they apply; empty entries left out; " · " between.
  static std::string statusLine(const executor::AccountCardPresentationSnapshot& snapshot);
  static V3ProxyLine proxyLine(const std::string& proxyText, const executor::AccountCardProxyStatus& status);
  static V3WalletArt::PanelState panelState(const executor::AccountCardPresentationSnapshot& snapshot);
  // An amount as shown: grouping commas and one leading "+" removed, then the whole text read as an
  // exact number of ASCII digits (an optional "-", digits, an optional point and digits); "+" put in
  // front of a positive signed amount. Empty for "" and "—"; the text as it came when it is no number.
  static std::string formatAmount(const std::string& text, bool isSigned);
  static Rgba profitColor(const std::string& text, const Rgba& defaultWhite);
  static V3AccountCardFrames cardFrames(double width, double height, double nameWidth, double proxyWidth,
                                        double nameHeight = 20, double proxyHeight = 14);
  // The width of `text` at `px` in a weight of the card font.
  using AmountMeasure = std::function<double(const std::string& text, double px, int weight)>;
  // The one font size of the four amount rows (prefix, shown value): 16, lowered by 0.5 while a row does
  // not fit `rowWidth` (prefix regular + value medium + 18), never below 10.
  static double commonAmountSize(const std::array<std::pair<std::string, std::string>, 4>& rows, double rowWidth,
                                 const AmountMeasure& measure);
  // The four face colours, top to bottom.
  static std::array<Rgba, 4> faceColors(bool isUserEnabled, executor::AccountCardVisualState state);
  // Draws the face (gradient, watermark, gloss) into (0, 0, width, height) of `cr`.
  static void drawFace(cairo_t* cr, double width, double height, bool isUserEnabled,
                       executor::AccountCardVisualState state, const std::string& marketMark);
  // The status lamp's colour and glow opacity (0: no glow).
  struct LampLook {
    Rgba color;
    double glow = 0;
    friend bool operator==(const LampLook&, const LampLook&) = default;
  };
  static LampLook lampLook(executor::AccountCardVisualState state);
  static constexpr Rgba kAssistanceLampColor{1.0, 0.89, 0.27, 1};
  // The breathing lamp's opacity a phase into the shared 1.4-s cycle: 1 → 0.35 and back, ease-in-out.
  static double lampOpacity(double phaseSeconds);

  // --- Inspection ----------------------------------------------------------------------------------

  V3CardActionButton& loginButton() { return login_; }
  V3CardActionButton& logoutButton() { return logout_; }
  V3CardActionButton& webButton() { return web_; }
  V3CardActionButton& editButton() { return edit_; }
  V3WalletToggle& enabledToggle() { return enabled_; }
  Gtk::Label& nameLabel() { return name_; }
  Gtk::Label& proxyLabel() { return proxy_; }
  const std::string& statusForValidation() const { return status_; }
  bool proxyCheckable() const { return proxyCheckable_; }
  // The amount rows' shown values and their common size.
  std::array<std::string, 4> amountValuesForValidation() const;
  double amountFontSizeForValidation() const { return amountPx_; }
  // The lamps: their look ("online", "loggedOut", …), visibility, breathing and frames (card coordinates).
  std::string lampClassForValidation() const { return lampClass_; }
  bool lampBreathing() const;
  bool assistanceLampVisible() const;
  bool assistanceLampBreathing() const;
  V3Frame lampFrameForValidation() const { return frames_.lamp; }
  V3Frame assistanceLampFrameForValidation() const { return frames_.assistanceLamp; }
  const V3AccountCardFrames& framesForValidation() const { return frames_; }
  double bodyScale() const { return hover_.value(); }
  double hoverTargetForValidation() const { return hover_.target(); }
  bool hoverShadowShown() const;
  // The card's menus (right click on the card, right click on 登录) and the last log-out dialog.
  Gtk::PopoverMenu& contextMenuForValidation() { return contextMenu_; }
  Gtk::PopoverMenu& loginMenuForValidation() { return loginMenu_; }
  Glib::RefPtr<Gio::SimpleActionGroup> actionsForValidation() const { return actions_; }
  std::shared_ptr<V3Dialog> logoutDialogForValidation() const { return logoutDialog_.lock(); }
  // The proxy line's frame in the card's coordinates.
  V3Frame proxyFrameInCard() const;

  // What a right click on the card and on 登录 open.
  void openContextMenu(double x, double y);
  void openLoginMenu();
  void logoutClicked();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  class Body;
  class Lamp;
  class AmountRow;

  void applyProxy();
  void applyLamp();
  void applyFonts();
  void refreshCommandAvailability();
  void enabledChanged(bool on);
  void fontChanged();
  void setHovered(bool hovered);
  void send(const executor::HomepageUICommand& command);
  void proxyPressed(double bodyX, double bodyY, bool& handled);
  void showOwner();
  void toggleLoginRecovery();
  void layoutBody(int width, int height);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  executor::AccountCardPresentationSnapshot snapshot_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Gtk::Box farPlate_;
  Gtk::Box nearPlate_;
  std::unique_ptr<Body> body_;
  std::unique_ptr<Lamp> lamp_;
  std::unique_ptr<Lamp> assistanceLamp_;
  Gtk::Label name_;
  Gtk::Label proxy_;
  std::string proxyMarkup_;
  std::string status_;
  std::array<std::unique_ptr<AmountRow>, 4> rows_;
  double amountPx_ = 16;
  V3CardActionButton login_{"登录"};
  V3CardActionButton logout_{"退出"};
  V3CardActionButton web_{"网页"};
  V3CardActionButton edit_{"编辑"};
  V3WalletToggle enabled_{{"停用", "启用"}};
  bool proxyCheckable_ = false;
  bool didApplyOnce_ = false;
  std::string lampClass_;
  V3AccountCardFrames frames_;
  Tween hover_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  Glib::RefPtr<Gio::SimpleAction> fontAction_;
  Glib::RefPtr<Gio::SimpleAction> recoveryAction_;
  Gtk::PopoverMenu contextMenu_;
  Gtk::PopoverMenu loginMenu_;
  std::weak_ptr<V3Dialog> logoutDialog_;
  sigc::connection fontWatch_;
};

}  // namespace orv::ui
