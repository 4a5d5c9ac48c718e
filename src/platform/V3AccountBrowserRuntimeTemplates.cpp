// Template generation from the capture window: the name prompt, the duplicate-name choice and the
// awaitable sheet they both run on.

#include <gtkmm.h>

#include "browser/V3BrowserChrome.h"
#include "capture/CaptureFileError.h"
#include "kit/AsyncNotifier.h"
#include "kit/Text.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3CaptureNotices.h"

namespace orv::platform {
namespace {

// One sheet's answer, handed from the button (or the sheet's end) to the awaiting run.
struct PendingSheet {
  kit::AsyncNotifier answered;
  std::optional<V3AccountBrowserRuntime::SheetAnswer> answer;
  void settle(V3AccountBrowserRuntime::SheetAnswer value) {
    if (answer) return;
    answer = std::move(value);
    answered.notifyAll();
  }
};

}  // namespace

asio::awaitable<V3AccountBrowserRuntime::SheetAnswer> V3AccountBrowserRuntime::runSheet(SheetRequest request,
                                                                                       std::shared_ptr<Entry> entry) {
  if (sheetResponder) co_return co_await sheetResponder(request, *entry);
  auto* content = entry->content;
  if (!presentsWindows || content == nullptr || dynamic_cast<Gtk::Window*>(content->get_root()) == nullptr) {
    co_return SheetAnswer{};
  }
  auto pending = std::make_shared<PendingSheet>();
  Gtk::Entry* field = nullptr;
  if (request.fieldText) {
    field = Gtk::make_managed<Gtk::Entry>();
    field->set_size_request(260, 24);
    field->set_placeholder_text(request.fieldPlaceholder);
    field->set_text(*request.fieldText);
  }
  std::vector<std::pair<std::string, std::function<void()>>> buttons;
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    const int response = 1000 + static_cast<int>(i);
    buttons.emplace_back(request.buttons[i], [pending, field, response] {
      pending->settle({response, field != nullptr ? std::string(field->get_text()) : std::string()});
    });
  }
  auto& card = content->presentSheet(request.message, request.informative, field, buttons);
  card.add_css_class(request.warning ? "warning" : "informational");
  // A sheet that goes without an answer (replaced, or its window destroyed) answers 0.
  card.signal_destroy().connect([pending] { pending->settle({}); });
  while (!pending->answer) {
    const auto seen = pending->answered.generation();
    if (pending->answer) break;
    co_await pending->answered.waitChange(seen);
  }
  co_return *pending->answer;
}

asio::awaitable<std::optional<std::string>> V3AccountBrowserRuntime::promptTemplateName(std::string defaultName,
                                                                                      std::shared_ptr<Entry> entry) {
  SheetRequest request;
  request.message = std::string(V3CaptureTexts::templateNamePrompt);
  request.informative = std::string(V3CaptureTexts::templateNamePromptDetail);
  request.buttons = {"保存模板", "取消"};
  request.fieldText = std::move(defaultName);
  request.fieldPlaceholder = std::string(V3CaptureTexts::templateNamePlaceholder);
  const auto answer = co_await runSheet(std::move(request), entry);
  if (answer.response != 1000) co_return std::nullopt;
  auto name = kit::text::trim(answer.fieldText);
  if (name.empty()) co_return std::nullopt;
  co_return name;
}

asio::awaitable<V3AccountBrowserRuntime::DuplicateTemplateAction> V3AccountBrowserRuntime::chooseDuplicateTemplateAction(
    std::string name, std::shared_ptr<Entry> entry) {
  SheetRequest request;
  request.message = duplicateTemplateTitle(name);
  request.informative = std::string(V3CaptureTexts::templateDuplicateDetail);
  request.warning = true;
  request.buttons = {"覆盖原模板", "另存为", "取消"};
  const auto answer = co_await runSheet(std::move(request), entry);
  if (answer.response == 1000) co_return DuplicateTemplateAction::overwrite;
  if (answer.response == 1001) co_return DuplicateTemplateAction::saveAs;
  co_return DuplicateTemplateAction::cancel;
}

void V3AccountBrowserRuntime::generateReusableTemplate(const std::shared_ptr<Entry>& entry) {
  tasks_.spawn(this, "capture.template", runTemplateGeneration, std::weak_ptr<Entry>(entry));
}

asio::awaitable<void> V3AccountBrowserRuntime::runTemplateGeneration(Self self, std::weak_ptr<Entry> weak) {
  auto entry = weak.lock();
  if (!entry || !(co_await self->current(entry))) co_return;
  const auto store = entry->files.store();
  const auto failed = [&](std::string_view title, std::string_view detail) {
    self->presentAlert(std::string(title), std::string(detail), true, entry);
  };

  bool confirmed = false;
  try {
    if (store) confirmed = co_await store->isDraftConfirmed(entry->command.id, entry->draft);
  } catch (...) {
    confirmed = false;
  }
  if (!(co_await self->current(entry))) co_return;
  if (!confirmed) {
    failed(V3CaptureTexts::templateUnconfirmedTitle, V3CaptureTexts::templateUnconfirmedDetail);
    co_return;
  }

  auto name = co_await self->promptTemplateName(entry->command.name, entry);
  if (!name) co_return;
  bool overwrite = false;
  for (;;) {
    overwrite = false;
    std::vector<capture::AccountAPITemplate> templates;
    bool listed = true;
    try {
      if (!store) throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileReadCorruptFile);
      templates = co_await store->listTemplates();
    } catch (...) {
      listed = false;
    }
    if (!listed) {
      if (co_await self->current(entry))
        failed(V3CaptureTexts::templateFailedTitle, V3CaptureTexts::templateFailedDetail);
      co_return;
    }
    // Compared as the store compares names: a name whose normalised form is taken is a clash, or
    // the store would keep the old template and the user would read that a new one was saved.
    const bool clash = templateNameClashes(templates, *name);
    if (!(co_await self->current(entry))) co_return;
    if (!clash) break;
    const auto action = co_await self->chooseDuplicateTemplateAction(*name, entry);
    if (action == DuplicateTemplateAction::cancel) {
      self->presentAlert(std::string(V3CaptureTexts::templateCancelledTitle),
                         std::string(V3CaptureTexts::templateCancelledDetail), false, entry);
      co_return;
    }
    if (action == DuplicateTemplateAction::overwrite) {
      overwrite = true;
      if (!(co_await self->current(entry))) co_return;
      break;
    }
    auto other = co_await self->promptTemplateName(*name + "-新", entry);
    if (!other) co_return;
    name = std::move(other);
  }

  bool saved = true;
  try {
    co_await store->saveTemplate(*name, entry->command.name, entry->command.id, entry->draft, overwrite);
  } catch (...) {
    saved = false;
  }
  if (!(co_await self->current(entry))) co_return;
  if (!saved) {
    failed(V3CaptureTexts::templateFailedTitle, V3CaptureTexts::templateFailedDetail);
    co_return;
  }
  const auto notice = templateSavedNotice(*name, overwrite);
  self->presentAlert(notice.title, notice.detail, false, entry);
}

}  // namespace orv::platform
