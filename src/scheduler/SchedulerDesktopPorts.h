#pragma once

// The model's ports that need GTK or WebKit: the account browser runtime (account pages, capture
// windows), the session probe (it reads the accounts' WebKit data stores) and the shared low-quota
// notice panel. The model never builds them itself, so that a program that shows no window and opens
// no web data store (the unit tests) loads neither GTK nor WebKit; the desktop program and the gui
// tests give them to the model through this function.

#include <memory>

#include "scheduler/SchedulerModel.h"

namespace orv::browser {
class V3AccountVoiceAnnouncer;
}

namespace orv::scheduler {

// Sets the options' makeBrowsers, probe and presentLowQuotaNotices to the program's own (main thread).
// The accounts' web data lies under the options' webDataRoot (none: "WebData" in the model's folder).
// The account browser runtime it makes speaks through the program's one voice (espeak-ng).
void useDesktopPorts(SchedulerModel::Options& options);

// The voice of the model's current account browser runtime, if it has one (main thread).
std::shared_ptr<browser::V3AccountVoiceAnnouncer> accountVoice(const SchedulerModel& model);

}  // namespace orv::scheduler
