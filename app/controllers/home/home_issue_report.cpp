// The slow-network card's manual network issue report: an ordinary error
// report to the service's error log, with what the home knows about its
// last refresh and the network's country.
#include "controllers/home/home_page_state.h"

#include "config/api_config.h"
#include "services/error_reporting_service.h"
#include "services/network_region_service.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QStringList>

namespace maralen {

// Collects the home's state into one error report, hands it to errorReporter_ and posts a success
// or error message according to the answer. The country code is the stored one or, when that is
// missing, the result of a look-up, which is then stored for later. reportingIssue_ covers only
// the sending, not the look-up. The lifetime token is tested after each wait, before members are
// touched again, because the home can be disposed meanwhile.
const QString HomePageState::kIssueReportSource = QStringLiteral("china_slow_network_card");
const QString HomePageState::kIssueReportSent = QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلدى");
const QString HomePageState::kIssueReportNotSent = QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلمىدى");

namespace {

// The report's fields are all text, so flags go out as words, just as the counts go out as digits.
std::string flagText(bool value) {
  return value ? "true" : "false";
}

}  // namespace

QCoro::Task<void> HomePageState::reportChinaIssue() {
  if (reportingIssue_ || isDisposed()) co_return;
  const Lifetime alive = lifetime();

  // The look-up comes before the sending mark: the button keeps its idle
  // label meanwhile.
  std::optional<QString> code = detectedCountryCode_;
  // An empty stored code counts as missing and leads to the look-up too. A look-up that throws
  // leaves code empty, and the report goes on without a country.
  if (!code || code->isEmpty()) {
    try {
      NetworkRegionService region;
      QCoro::Task<std::optional<QString>> detecting = region.detectCountryCode();
      code = co_await detecting;
    } catch (...) {
      code.reset();
    }
    if (!alive) co_return;
    // A tap during the look-up started its own report meanwhile.
    if (reportingIssue_) co_return;
  }

  const QString message =
      lastRefreshOnline_ ? QStringLiteral("Home network issue reported manually (china_slow_network_card)")
                         : QStringLiteral("Home offline/connection issue reported manually (china_slow_network_card)");
  // Holds up to two lines, the displayed message first. With neither set, stackTrace below is not
  // assigned.
  QStringList errors;
  if (displayErrorMessage_ && !displayErrorMessage_->isEmpty()) errors << *displayErrorMessage_;
  if (lastRefreshError_ && !lastRefreshError_->isEmpty()) errors << *lastRefreshError_;

  update([&] {
    reportingIssue_ = true;
    // A look-up that found nothing leaves the stored code as it was.
    if (code && !code->isEmpty()) detectedCountryCode_ = code;
    mark(kOffline);
  });

  Json info = Json::object();
  info["source"] = toStd(kIssueReportSource);
  info["baseUrl"] = toStd(ApiConfig::primaryBaseUrl());
  info["refreshAttempted"] = flagText(refreshAttempted_);
  info["lastRefreshOnline"] = flagText(lastRefreshOnline_);
  info["lastRefreshError"] = toStd(lastRefreshError_.value_or(QString()));
  info["displayErrorMessage"] = toStd(displayErrorMessage_.value_or(QString()));
  info["isChinaDefaultOffline"] = flagText(isChinaDefaultOffline_);
  // Read after the update above, so a code found just now is already in the report.
  info["detectedCountryCode"] = toStd(detectedCountryCode_.value_or(QString()));
  info["showSlowNetworkHint"] = flagText(showSlowNetworkHint_);
  info["booksCount"] = toStd(QString::number(books_.size()));
  info["categoriesCount"] = toStd(QString::number(categories_.size()));
  info["articlesCount"] = toStd(QString::number(articles_.size()));
  info["time"] = toStd(Clock::current().nowLocal().toString(Qt::ISODateWithMs));

  ErrorReportOptions options;
  if (!errors.isEmpty()) options.stackTrace = errors.join(QLatin1Char('\n'));
  options.screen = QStringLiteral("HomePage");
  options.additionalInfo = std::move(info);
  options.forceSend = true;
  QCoro::Task<bool> report = errorReporter_->reportError(message, QStringLiteral("Network"), std::move(options));
  const bool sent = co_await report;
  if (!alive) co_return;
  update([&] {
    reportingIssue_ = false;
    mark(kOffline);
  });
  if (sent)
    postSuccess(kIssueReportSent);
  else
    postError(kIssueReportNotSent);
}

}  // namespace maralen
