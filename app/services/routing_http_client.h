#pragma once

#include "platform/http_client.h"

#include <QUrl>

#include <memory>

namespace maralen {

// The outer client of every service's chain. It moves legacy and mirror
// addresses onto the primary server, adds the country and identity headers,
// and sends buffered GET and HEAD reads of the service to the selected read
// server first: on a 404, 408, 429 or 5xx answer (unless it is an account
// restriction) or a failure it moves on to the further regional addresses
// and finally to the primary server, clearing the selection. Only reads are
// ever repeated; uploads and streamed requests go once.
class RoutingHttpClient final : public HttpClient {
 public:
  static constexpr qint64 kTryTimeoutMs = 6'000;

  // Over `inner`, normally a non-raising AccountSecurityClient.
  explicit RoutingHttpClient(std::shared_ptr<HttpClient> inner, qint64 tryTimeoutMs = kTryTimeoutMs);
  ~RoutingHttpClient() override;

  // The chain a service owns: a routing client (6 s a try) over a
  // non-raising AccountSecurityClient over a new platform client.
  static std::shared_ptr<RoutingHttpClient> create();
  // The chain of the application context, for callers that own none. It is
  // never closed; don't close it.
  static std::shared_ptr<RoutingHttpClient> shared();

  QCoro::Task<StreamedResponse> send(HttpRequest request) override;
  // Closes the chain beneath.
  void close() override;

  qint64 tryTimeoutMs() const { return tryTimeoutMs_; }

  // Whether `request` may be read from the read server at `candidate`: never
  // the book document, never the update check over plain HTTP, and requests
  // with credentials only over HTTPS and only for catalogue and download
  // paths.
  static bool canSendToReadServer(const HttpRequest& request, const QUrl& candidate);
  // On lower-cased paths.
  static bool isRegionalDownloadPath(const QString& path);
  static bool isRegionalCatalogPath(const QString& path);

 private:
  static QCoro::Task<StreamedResponse> run(std::shared_ptr<HttpClient> inner, qint64 tryTimeoutMs, HttpRequest request);

  std::shared_ptr<HttpClient> inner_;
  qint64 tryTimeoutMs_;
};

}  // namespace maralen
