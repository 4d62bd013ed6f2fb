#pragma once

#include <QString>

namespace maralen {

// The outside video platforms' names, set by the build (names under
// .invalid in the dev and ci builds, so nothing reaches them from here).
struct VideoPlatformHosts {
  static QString youtubeDomain();       // YouTube's main domain
  static QString youtubeShortDomain();  // its short-link domain
  static QString youtubeWebHost();      // the host of its watch pages
  static QString youtubeImageHost();    // the host of its covers
  static QString tencentDomain();       // Tencent's QQ domain
  static QString messagingDomain();     // a messaging platform's domain
};

}  // namespace maralen
