#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace maralen {

// Keeping technical detail out of what users see and secrets out of what is
// logged or reported.
//
// Every pattern here runs in time linear in the text and under a match
// limit; a match that reaches its limit counts as no match.

// "Қате пайда болды. Сәлден кейін қайта көріңіз."
QString defaultUserVisibleErrorFallback();

// Masks secrets (maskSecrets), then hides server addresses, server file
// paths and database connection strings in a technical text. Nothing gives
// the empty text; a blank text comes back unchanged.
//  - "http(s)://<IPv4>[:port]" becomes the primary server's base address;
//  - a bare IPv4 address (with an optional port) becomes "[server]";
//  - a path under /home, /app, /var, /opt, /srv, /tmp or /usr/local becomes
//    "[server path]";
//  - a connection string ("Server=…;Database=…") becomes "[server connection]".
QString sanitizeDiagnosticText(const std::optional<QString>& text);

// A technical error text made fit to show: without a leading "Exception:"
// or "HttpException:", with addresses hidden; the fallback when it is empty,
// names a server, looks like a stack trace, socket error or connection
// string, or is longer than 320 characters.
QString sanitizeUserVisibleError(const QString& text, const QString& fallback = defaultUserVisibleErrorFallback());

// sanitizeUserVisibleError for texts that look like errors (they name an
// error, an exception, a failure or a server error, in Kazakh or English);
// any other text comes back unchanged.
QString sanitizePotentialUserVisibleText(const QString& text);

// Replaces secret values with "***":
//  - the value of a key named as a secret (…token, …password, …passwd,
//    …authorization, …jwt, …secret) written as key=value, key: value, or
//    "key": "value" (a JSON string, number or bare word; the words null, true
//    and false stay);
//  - the credential after "Bearer ";
//  - JWT-shaped runs: three or more base64url parts joined by dots, the first
//    starting "eyJ", or each at least 16 characters long.
QString maskSecrets(const QString& text);

// Whether a key names a secret: its last word is token, password, passwd,
// authorization, jwt or secret (any case; "-" and "_" separate words).
bool isSecretName(QStringView key);

}  // namespace maralen
