#include "ui/V3HomepageFlipClockView.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/Kit.h"

namespace orv::ui {

Rgba V3ClockTheme::tileColor = Rgba::grey(0.04);

namespace {

// Whether fontconfig lists a face for `value` of `property`; the face's family when it does.
std::optional<std::string> clockFamilyOf(const char* property, const std::string& value) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(value.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::optional<std::string> family;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont && !family; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
        family = reinterpret_cast<const char*>(name);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

const std::string& V3HomepageClockFont::family() {
  // Looked up once per process, even when nothing is found.
  static const std::string found = [] {
    if (auto family = clockFamilyOf(FC_POSTSCRIPT_NAME, "BebasNeue-Regular")) return *family;
    if (auto family = clockFamilyOf(FC_FAMILY, "Bebas Neue")) return *family;
    return std::string();
  }();
  return found;
}

Pango::FontDescription V3HomepageClockFont::font(double px) {
  if (family().empty()) {
    // The system font; its digits are made of equal width where the layout is built.
    return fontDescription(FontSpec{px, FontWeight::regular, true});
  }
  Pango::FontDescription description;
  description.set_family(family());
  description.set_weight(Pango::Weight::NORMAL);
  description.set_absolute_size(px * PANGO_SCALE);
  return description;
}

V3HomepageFlipClockView::V3HomepageFlipClockView() {
  installKit();
  set_name("business-jumping-clock");
  set_overflow(Gtk::Overflow::VISIBLE);  // the tiles' shadows reach outside
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "北京时间", -1);
}

void V3HomepageFlipClockView::setTime(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::array<std::string, 3> next;
  for (std::size_t i = 0; i < next.size(); ++i) next[i] = i < pieces.size() ? pieces[i] : "--";
  if (next == tiles_) return;
  tiles_ = next;
  queue_draw();
}

Gtk::SizeRequestMode V3HomepageFlipClockView::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void V3HomepageFlipClockView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const {
  const double extent = orientation == Gtk::Orientation::HORIZONTAL ? size.width : size.height;
  minimum = natural = static_cast<int>(std::lround(extent));
  minimumBaseline = naturalBaseline = -1;
}

void V3HomepageFlipClockView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const auto tile = static_cast<float>(tileWidth);
  const Rgba face = V3ClockTheme::tileColor;
  const Rgba seam = V3ClockTheme::seamColor();
  const auto gdk = [](const Rgba& c) {
    return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                   static_cast<float>(c.alpha)};
  };
  const GdkRGBA faceColor = gdk(face);
  const GdkRGBA seamRgba = gdk(seam);
  const GdkRGBA white{1, 1, 1, 1};
  const GdkRGBA shadow{0, 0, 0, static_cast<float>(shadowAlpha)};
  const auto font = V3HomepageClockFont::font(glyphFontSize);
  const bool fallback = V3HomepageClockFont::family().empty();

  for (int i = 0; i < 3; ++i) {
    const auto x = static_cast<float>(tileLeading(i));
    const graphene_rect_t tileRect = GRAPHENE_RECT_INIT(x, 0, tile, tile);
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &tileRect, static_cast<float>(tileCornerRadius));
    // The shadow falls downwards (the design's −3 upwards).
    gtk_snapshot_append_outset_shadow(s, &rounded, &shadow, 0, static_cast<float>(-shadowVerticalOffset), 0,
                                      static_cast<float>(shadowBlurRadius));
    gtk_snapshot_push_rounded_clip(s, &rounded);
    gtk_snapshot_append_color(s, &faceColor, &tileRect);

    // The digits, centred by their ink.
    auto layout = create_pango_layout(tiles_[static_cast<std::size_t>(i)]);
    layout->set_font_description(font);
    if (fallback) {
      PangoAttrList* list = pango_attr_list_new();
      pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
      pango_layout_set_attributes(layout->gobj(), list);
      pango_attr_list_unref(list);
    }
    Pango::Rectangle ink;
    Pango::Rectangle logical;
    layout->get_extents(ink, logical);
    const double inkX = static_cast<double>(ink.get_x()) / PANGO_SCALE;
    const double inkY = static_cast<double>(ink.get_y()) / PANGO_SCALE;
    const double inkWidth = static_cast<double>(ink.get_width()) / PANGO_SCALE;
    const double inkHeight = static_cast<double>(ink.get_height()) / PANGO_SCALE;
    gtk_snapshot_save(s);
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(x + (tile - inkWidth) / 2 - inkX),
                                                  static_cast<float>((tile - inkHeight) / 2 - inkY));
    gtk_snapshot_translate(s, &origin);
    gtk_snapshot_append_layout(s, layout->gobj(), &white);
    gtk_snapshot_restore(s);

    // The seam over the glyph: one design unit in from each side, its centre one unit above the
    // middle, inset half a point at top and bottom, fully rounded.
    const double seamTop = tile / 2.0 - visualScale - seamHeight / 2.0 + 0.5;
    const double seamDrawn = seamHeight - 1.0;
    const graphene_rect_t bandRect =
        GRAPHENE_RECT_INIT(static_cast<float>(x + visualScale), static_cast<float>(seamTop),
                           static_cast<float>(tile - 2 * visualScale), static_cast<float>(seamDrawn));
    GskRoundedRect band;
    // Half the full height asked; the drawn band is 1 shorter, so the radius is held to its half.
    gsk_rounded_rect_init_from_rect(&band, &bandRect, static_cast<float>(std::min(seamHeight, seamDrawn) / 2.0));
    gtk_snapshot_push_rounded_clip(s, &band);
    gtk_snapshot_append_color(s, &seamRgba, &band.bounds);
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
  }
}

}  // namespace orv::ui
