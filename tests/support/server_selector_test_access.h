#pragma once

#include "platform/qt_http_client.h"
#include "services/server_selector.h"

#include <memory>

namespace maralen {

// Lets a test wrap the client each selection run makes.
class ServerSelectorTestAccess {
 public:
  static void setClientFactory(ServerSelector::ClientFactory factory) {
    ServerSelector::setClientFactory(std::move(factory));
  }
};

namespace testing {

// A platform client that counts itself open until the run closes it. Probes
// still under way when a run has chosen go on to their end; a test waits for
// the count to reach 0 before its clock and service go away.
class TrackedClient final : public HttpClient {
 public:
  explicit TrackedClient(std::shared_ptr<int> open) : open_(std::move(open)) { ++*open_; }
  ~TrackedClient() override { close(); }
  QCoro::Task<StreamedResponse> send(HttpRequest request) override { return inner_.send(std::move(request)); }
  void close() override {
    inner_.close();
    if (!closed_) --*open_;
    closed_ = true;
  }

 private:
  std::shared_ptr<int> open_;
  QtHttpClient inner_;
  bool closed_ = false;
};

}  // namespace testing
}  // namespace maralen
