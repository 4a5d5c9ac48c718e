#pragma once
// The distribution launchpad of an earlier homepage (nothing in the scheduler machine shows it): six
// dark action tiles in three rows with a caption line after the first row, the breathing dot of a live
// tile and the drawn chart glyph of the strategy tile.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "ui/DesignTokens.h"

namespace orv::ui {

// A dot that breathes in the shell's one rhythm (V3Breathing) from the moment it is made.
class BreathingDot : public Gtk::Widget {
 public:
  explicit BreathingDot(const Rgba& color);
  ~BreathingDot() override;
  void setColor(const Rgba& color);
  // Off: fully opaque and unscaled; on again: back in the shared rhythm.
  void setBreathing(bool breathing);
  bool breathing() const { return breathing_; }
  const Rgba& color() const { return color_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Rgba color_;
  bool breathing_ = true;
  guint tick_ = 0;
};

// The strategy tile's glyph: axes and two candles on an 18 × 18 grid scaled to the bounds.
class LaunchStrategyModeGlyph : public Gtk::DrawingArea {
 public:
  explicit LaunchStrategyModeGlyph(const Rgba& color);
  const Rgba& color() const { return color_; }

 private:
  Rgba color_;
};

class LaunchTile : public Gtk::Widget {
 public:
  enum class Kind { custom, strategy, settings, accounts, start, stop };
  struct Look {
    std::string title;
    std::string symbol;
    Rgba accent;
  };
  static Look look(Kind kind);
  // The tile's drop shadow, resting or glowing under the pointer.
  static Shadow tileShadow(bool hover, const Rgba& glow);
  static constexpr double height = 62;

  explicit LaunchTile(Kind kind);
  ~LaunchTile() override;
  std::function<void()> onClick;
  Kind kind() const { return kind_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  bool dimmed() const { return dimmed_; }
  void setDimmed(bool dimmed);
  bool live() const { return live_; }
  void setLive(bool live);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool hovering() const { return hovering_; }
  const Shadow& shadow() const { return shadow_; }
  BreathingDot& liveDot() { return *dot_; }
  // What the pointer does (the controllers call these).
  void pointerEntered();
  void pointerLeft();
  void pressed();

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void applyShadow();
  Kind kind_;
  Look look_;
  Gtk::Box* stack_;
  Gtk::Widget* icon_;
  Gtk::Label* caption_;
  BreathingDot* dot_;
  bool selected_ = false, dimmed_ = false, live_ = false, enabled_ = true, hovering_ = false;
  Shadow shadow_;
};

enum class GlobalDistributionRunState { notRunning, starting, running, paused, stopping, stopped, failed };

class DistributionLaunchpadView : public Gtk::Box {
 public:
  enum class PlanMode { none, custom, strategy };
  static constexpr double preferredHeight = 12 + 62 + 10 + 17 + 8 + 62 + 8 + 62 + 12;

  // What the tiles show for a plan mode and a run state.
  struct TileStates {
    bool customSelected = false, strategySelected = false, customDimmed = false, strategyDimmed = false;
    std::string title = "分销";
    bool startLive = false, startEnabled = true, stopEnabled = false;
    friend bool operator==(const TileStates&, const TileStates&) = default;
  };
  static TileStates tileStates(PlanMode mode, GlobalDistributionRunState state);

  DistributionLaunchpadView();
  void setRunState(GlobalDistributionRunState state);
  void setMode(PlanMode mode);
  PlanMode mode() const { return mode_; }
  void hidePlanModeRow();
  std::function<void()> onCustom, onStrategy, onSettings, onAccounts, onStart, onStop;
  LaunchTile& tile(LaunchTile::Kind kind) const;
  Gtk::Label& groupTitle() const { return *groupTitle_; }

 private:
  void syncTiles();
  PlanMode mode_ = PlanMode::none;
  GlobalDistributionRunState runState_ = GlobalDistributionRunState::notRunning;
  std::array<LaunchTile*, 6> tiles_{};
  Gtk::Box* planRow_;
  Gtk::Label* groupTitle_;
};

}  // namespace orv::ui
