#pragma once

#include "platform/http_client.h"
#include "platform/http_settings.h"

#include <memory>

namespace maralen {

// The platform HTTP client on Qt Network. Runs on the thread that made it
// (the UI thread) and never blocks it.
//
// - Certificates are checked by the platform's standard rules; there is no
//   way to turn that off.
// - Redirects are followed here, not by Qt: a request with credentials or
//   identity headers follows only redirects to its own origin; no request
//   follows one from https to http. An unfollowed redirect is returned as
//   the 3xx answer it is.
// - The request's deadlines, and the connect and idle limits of
//   HttpSettings, are measured on Clock.
// - Requests go through the thread's shared network access manager
//   (NetworkAccess), so clients reuse each other's connections.
class QtHttpClient final : public HttpClient {
 public:
  // With the settings in force now.
  QtHttpClient();
  explicit QtHttpClient(const HttpSettings& settings);
  // With a network access manager of its own: no connection is shared with
  // another client, and all of them end with this one.
  struct OwnConnections {};
  QtHttpClient(const HttpSettings& settings, OwnConnections);
  ~QtHttpClient() override;

  QtHttpClient(const QtHttpClient&) = delete;
  QtHttpClient& operator=(const QtHttpClient&) = delete;

  QCoro::Task<StreamedResponse> send(HttpRequest request) override;
  void close() override;
  bool isClosed() const;

 private:
  class Core;
  static QCoro::Task<StreamedResponse> run(std::shared_ptr<Core> core, HttpRequest request);

  std::shared_ptr<Core> core_;
};

}  // namespace maralen
