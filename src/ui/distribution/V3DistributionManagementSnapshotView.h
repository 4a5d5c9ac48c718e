#pragma once

// The management snapshot of the current distribution as one flat table: every order line of every
// account, one row a line, under a one-line summary per account. It only looks: its one command is
// "平台验证" for the account and period of the selected line. It follows the homepage display model
// and replaces its whole content at every change. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/columnview.h>
#include <gtkmm/label.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/stringlist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "kit/Uuid.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3DistributionManagementSnapshotView : public Gtk::Box {
 public:
  using Account = executor::DistributionManagementAccountSnapshot;
  using Row = executor::DistributionManagementRowSnapshot;

  struct Column {
    const char* identifier;
    const char* title;
    int width;
  };
  // The table's columns in order.
  static const std::vector<Column>& columns();

  // Registers with the model and shows its current snapshot at once.
  explicit V3DistributionManagementSnapshotView(std::shared_ptr<V3HomepageDisplayModel> model);
  ~V3DistributionManagementSnapshotView() override;
  V3DistributionManagementSnapshotView(const V3DistributionManagementSnapshotView&) = delete;
  V3DistributionManagementSnapshotView& operator=(const V3DistributionManagementSnapshotView&) = delete;

  // The summary above the table: "尚未提供账号分销快照" without accounts, else one line an account.
  static std::string summaryText(const std::vector<Account>& accounts);
  // Every account's lines, accounts and lines in their given order.
  static std::vector<Row> tableRows(const std::vector<Account>& accounts);
  // The text a column shows for a line; an unknown column shows the verification status.
  static const std::string& cellText(const Row& row, std::string_view columnIdentifier);

  // For tests.
  Gtk::ColumnView& tableForValidation() { return table_; }
  Gtk::Button& verifyButtonForValidation() { return verifyButton_; }
  const Gtk::Label& summaryForValidation() const { return accountSections_; }
  const std::vector<Row>& rowsForValidation() const { return rows_; }
  // Selects the row at `index` (none: no selection), as a click on it would.
  void selectRowForValidation(std::optional<unsigned> index);

 private:
  void apply(const std::vector<Account>& accounts);
  std::optional<std::size_t> selectedRow() const;
  void selectionChanged();
  void verifySelectedAccount();

  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::Label title_;
  Gtk::Label accountSections_;
  Glib::RefPtr<Gtk::StringList> items_;
  Glib::RefPtr<Gtk::SingleSelection> selection_;
  Gtk::ColumnView table_;
  Gtk::Box footer_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label note_;
  Gtk::Button verifyButton_;
  std::vector<Account> accounts_;
  std::vector<Row> rows_;
  std::optional<kit::Uuid> observer_;
};

}  // namespace orv::ui
