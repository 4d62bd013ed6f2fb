#pragma once

#include <QUrl>

namespace maralen {

// The address as an HTTPS address of the service's primary server; raises
// BookDocumentSecurityException for anything else. Guards the book document
// download and the book content upload.
QUrl secureAppUri(const QUrl& url);

}  // namespace maralen
