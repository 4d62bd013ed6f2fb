#pragma once

class QNetworkAccessManager;
class QNetworkReply;

namespace maralen {

// The network access managers of the application context: one per thread,
// shared by every platform HTTP client made on that thread, so connections
// and TLS sessions are kept between requests and between clients.
class NetworkAccess {
 public:
  NetworkAccess() = delete;

  // The calling thread's manager. The application thread's ends with the
  // context. Another thread's is made and destroyed on that thread: when it
  // finishes, or at its next turn of the event loop once the context ended.
  static QNetworkAccessManager* manager();

  // Closes the pooled connections of the calling thread's manager, so a
  // server stopping next finds no kept-alive connection. Requests still under
  // way on them fail.
  static void dropConnections();

  // Aborts a reply that is still under way. One that already failed is
  // left alone: it reports its own end, and Qt takes a second error on it
  // for an internal fault and says so in the log.
  static void abortReply(QNetworkReply* reply);
};

}  // namespace maralen
