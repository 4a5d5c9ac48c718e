#pragma once
// The plan cards of an earlier homepage (nothing in the scheduler machine shows them): one card per
// plan with its serial, amount and plays, the product's strip and watermark, management dots and a
// hover tip listing the plan's lines; and the scrolling list that keeps, moves or rebuilds its cards
// by their identity and revision.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

#include "ui/board/PlanCardModel.h"

namespace orv::ui {

class PlanDotButton : public Gtk::Widget {
 public:
  PlanDotButton(const Rgba& color, const std::string& symbol, const std::string& tip);
  ~PlanDotButton() override;
  std::function<void()> onClick;
  void showGlyph(bool) {}
  const Rgba& tint() const { return tint_; }
  const std::string& tip() const { return tip_; }
  bool hovering() const { return hovering_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Rgba tint_;
  std::string tip_;
  Gtk::Image* glyph_;
  bool hovering_ = false;
};

class PlanCard : public Gtk::Widget {
 public:
  static constexpr double height = 92;
  PlanCard(PlanCardModel model, bool showVirtual = false);
  ~PlanCard() override;
  std::string renderIdentity() const { return model_.renderIdentity(); }
  std::string renderRevision() const { return model_.renderRevision(); }
  const PlanCardModel& model() const { return model_; }
  // The resting or hovered drop shadow.
  static Shadow cardShadow(bool hover);
  const std::vector<PlanDotButton*>& dots() const { return dots_; }
  bool hasBadge() const { return badge_ != nullptr; }
  std::string badgeText() const;
  std::string amountText() const { return amount_->get_text(); }
  bool hovering() const { return hovering_; }
  // What the pointer does (the controllers call these).
  void hover(bool on);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  class Body;
  PlanCardModel model_;
  bool showVirtual_;
  Body* body_;
  Gtk::Label* amount_ = nullptr;
  Gtk::Label* badge_ = nullptr;
  std::vector<PlanDotButton*> dots_;
  bool hovering_ = false;
};

class PlanListView : public Gtk::Box {
 public:
  PlanListView(const std::vector<PlanCardModel>& plans, bool showVirtual, double topInset);
  // Keeps every card whose identity and revision stand, moves cards whose plan moved, and rebuilds only
  // changed cards.
  void apply(const std::vector<PlanCardModel>& plans);
  std::vector<PlanCard*> cards() const;
  int cardsMadeForValidation() const { return made_; }
  int cardsMovedForValidation() const { return moved_; }

 private:
  std::vector<Gtk::Widget*> arranged() const;
  Gtk::ScrolledWindow* scroll_;
  Gtk::Box* stack_;
  bool showVirtual_;
  int made_ = 0;
  int moved_ = 0;
};

}  // namespace orv::ui
