#pragma once

// Values the capture tests share: trustworthy member information, complete contracts and a fully
// captured configuration document.

#include <string>

#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountCapturedSubmissionContract.h"

namespace orv::capture::test {

inline AccountCapturedInformation::Product informationProduct(const std::string& product, std::size_t rows = 26) {
  AccountCapturedInformation::Product out{product, {}};
  const auto& plays = AccountCapturedInformationValidation::expectedPlays();
  for (std::size_t i = 0; i < rows; ++i) {
    out.rows.push_back({plays[i % plays.size()], "1.5%", "10,000", "50,000"});
  }
  return out;
}

inline AccountCapturedInformation information(const std::string& account = "member01",
                                              std::vector<std::string> products = {"orvane20", "orvane_disk"}) {
  std::vector<AccountCapturedInformation::Product> list;
  for (const auto& product : products) list.push_back(informationProduct(product));
  return AccountCapturedInformation::make({account, "现金", "1,234.56", "A"}, std::move(list));
}

inline AccountCapturedSubmissionContract submissionContract(const std::string& product, const std::string& board) {
  return *AccountCapturedSubmissionContract::captured(
      product, board,
      {"POST",
       "/PlaceBet/ConfirmBet",
       {},
       {{"betdata[0][Amount]", "10"},
        {"betdata[0][KeyCode]", "DX1"},
        {"betdata[0][Odds]", "1.98"},
        {"lotteryType", "AFN282"},
        {"betNum", "1"},
        {"prompt", "1"},
        {"gt", "A"}}},
      AccountCapturedSubmissionResponseEvidence{true, true, true, true, 1, true, true, true, true});
}

inline AccountCapturedUnsettledContract unsettledContract() {
  return *AccountCapturedUnsettledContract::captured({"POST",
                                                      "/BettingList/GetUnCheckBetList",
                                                      {{"lotteryType", "AFN282"}},
                                                      {{"installNo", ""}, {"rows", "100"}, {"startIndex", "0"}, {"sort", "DESC"}}});
}

// A document that passes every step of the execution gate.
inline AccountCapturedAPIConfigurationSnapshot fullyCaptured(const std::string& accountInstanceID) {
  AccountCapturedAPIConfigurationSnapshot s;
  s.schema = std::string(AccountCapturedAPIConfigurationSnapshot::schemaValue);
  s.accountInstanceID = accountInstanceID;
  s.approvedOrigin = "https://site.test";
  s.endpointPaths = {{"accountFields", {"/Member/Credit"}},
                     {"accountInformation", {"/Member/info"}},
                     {"loadData", {"/PlaceBet/Loaddata"}},
                     {"refreshOdds", {"/PlaceBet/RefreshOdds"}},
                     {"currentInstall", {"/PlaceBet/GetCurrentInstall"}},
                     {"queryResult", {"/PlaceBet/QueryResult"}},
                     {"uncheckBetList", {"/BettingList/GetUnCheckBetList"}},
                     {"uncheckPage", {"/BettingList/UnCheckBetting"}},
                     {"todaySettled", {"/BettingList/CheckedBetting"}},
                     {"reportQuery", {"/BettingList/HistoryBetList"}},
                     {"historyResult", {"/ResultHistory/Lotteryresult"}},
                     {"confirmBet", {"/PlaceBet/ConfirmBet"}},
                     {"logout", {"/Member/Logout"}}};
  s.informationRequestContracts.emplace();
  for (const char* product : {"orvane20", "orvane_disk"}) {
    s.informationRequestContracts->emplace(
        product, AccountCapturedInformationContract{product, {"GET", "/Member/info", {}, {}}, kit::Instant{1700000000}});
  }
  s.realtimeRequestContracts = std::map<std::string, AccountCapturedRealtimeContract>{
      {"queryResult", {AccountRealtimeReadEndpoint::queryResult, {"POST", "/PlaceBet/QueryResult", {}, {}}}},
      {"currentInstall", {AccountRealtimeReadEndpoint::currentInstall, {"POST", "/PlaceBet/GetCurrentInstall", {}, {}}}}};
  s.oddsRequestContracts = std::map<std::string, AccountCapturedOddsContract>{
      {"mainOdds", AccountCapturedOddsContract::platformDefault(AccountRealtimeOddsEndpoint::mainOdds)},
      {"singleOdds", AccountCapturedOddsContract::platformDefault(AccountRealtimeOddsEndpoint::singleOdds)}};
  s.submissionRequestContracts.emplace();
  for (const char* product : {"orvane20", "orvane_disk"}) {
    for (const char* board : {"main", "single"}) {
      auto contract = submissionContract(product, board);
      s.submissionRequestContracts->emplace(contract.targetKey, contract);
    }
  }
  s.unsettledRequestContract = unsettledContract();
  s.updatedAt = kit::Instant{1700000000};
  return s;
}

}  // namespace orv::capture::test
