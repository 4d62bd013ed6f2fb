// The video watch screen's logic: which address plays for which viewer and
// chip, what the built-in player may be handed, the HEAD preflight of the
// service's own streams, the debug lines, opening outside and the delete.
// Players are scripted; the region and the browser are fakes.
#include "controllers/media/video_watch_state.h"

#include "config/video_platform_hosts.h"
#include "controllers/media/video_source_rules.h"
#include "support/fake_media.h"
#include "watch_fixture.h"

#include <QRegularExpression>

namespace maralen::testing {
namespace {

// The path is appended as it stands, query included, so it must bring its own leading slash. The
// host comes from VideoPlatformHosts, which keeps the tables below in step with the configured
// domains.
QString youtube(const QString& pathAndQuery) {
  return QStringLiteral("https://www.") + VideoPlatformHosts::youtubeDomain() + pathAndQuery;
}
QString youtubeShort(const QString& path) {
  return QStringLiteral("https://") + VideoPlatformHosts::youtubeShortDomain() + path;
}
QString tencent(const QString& path) {
  return QStringLiteral("https://v.") + VideoPlatformHosts::tencentDomain() + path;
}

// Drives a VideoWatchState against the doubles of the base fixture: the fake server, the scripted
// players, the launcher and the clock. The players list is shared by every state a test makes, so
// tests that build several states clear it before they count or index players.
class VideoWatchStateTest : public WatchTest {
 protected:
  QString stream() const { return fake.url(QStringLiteral("/api/MediaFile/v1/stream")).toString(); }

  // The country is fixed for the life of the state. The captures of a lambda coroutine live in the
  // closure and not in the coroutine's frame, so the closures are moved into the state instead of
  // staying behind as locals. The package name has outer spaces and capitals on purpose: the
  // referer test expects them trimmed and lowered. The token "tok" comes back as "Bearer tok" in
  // the preflight test.
  std::unique_ptr<VideoWatchState> make(VideoWatchInputs inputs, std::optional<QString> country) {
    VideoWatchServices services;
    services.countryCode = [country]() -> QCoro::Task<std::optional<QString>> { co_return country; };
    services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); };
    services.makePlayer = scriptedPlayers();
    services.packageName = [] { return QStringLiteral(" KZ.Maralen.App "); };
    return std::make_unique<VideoWatchState>(std::move(inputs), std::move(services));
  }

  // Runs the first load to its end, opening every player it makes.
  void settle(VideoWatchState& state) {
    // A player may appear only after some turns of the event loop, so each poll opens whatever has
    // turned up by then; the isDone check keeps a player from being completed twice. Both
    // conditions count: a load can be over while other work is still pending. ASSERT_TRUE leaves
    // only this helper when the wait fails, so the calling test runs on. Tests that need a player
    // to stay unopened or to fail must wait by themselves.
    ASSERT_TRUE(waitUntil(
        [&] {
          for (auto& p : players)
            if (!p->opened.isDone()) p->opened.complete();
          return !state.isLoading() && state.pendingWork() == 0;
        },
        "the load's end"));
  }
};

TEST_F(VideoWatchStateTest, ThePlatformRulesAndTheirHelpers) {
  EXPECT_TRUE(VideoSourceRules::isChinaIp(QStringLiteral("CN")));
  // The country is compared exactly: a lowercase "cn" is treated like no country at all and like
  // "KZ".
  for (const auto& other : {std::optional<QString>(), std::optional<QString>(QStringLiteral("cn")),
                            std::optional<QString>(QStringLiteral("KZ"))}) {
    EXPECT_FALSE(VideoSourceRules::shouldUseTencentPrimary(other));
    EXPECT_EQ(VideoSourceRules::primaryPlatformForViewer(other), QStringLiteral("YouTube"));
    EXPECT_EQ(VideoSourceRules::automaticPlatformOrder(other),
              QStringList({QStringLiteral("YouTube"), QStringLiteral("direct"), QStringLiteral("Tencent")}));
  }
  EXPECT_EQ(VideoSourceRules::primaryPlatformForViewer(QStringLiteral("CN")), QStringLiteral("Tencent"));
  // YouTube is absent from this list, not merely last in it, so a viewer in China gets a YouTube
  // address only by choosing its chip. For everybody else Tencent is the last resort, after the
  // direct stream.
  EXPECT_EQ(VideoSourceRules::automaticPlatformOrder(QStringLiteral("CN")),
            QStringList({QStringLiteral("Tencent"), QStringLiteral("direct")}));
  // Spaces and case are ignored, and whatever is not recognised, the empty name included, becomes
  // YouTube. There is no error result to handle.
  const struct {
    const char* name;
    const char* normal;
  } names[] = {{" TENCENT ", "Tencent"}, {"direct", "direct"}, {"Direct", "direct"},
               {"youtube", "YouTube"},   {"", "YouTube"},      {"vimeo", "YouTube"}};
  for (const auto& n : names) EXPECT_EQ(VideoSourceRules::normalizePlatformName(n.name), n.normal) << n.name;

  // The id is the path on the short domain, the segment after /shorts/, or the v parameter
  // wherever it stands in the query. An embed path, an empty v, a bare /shorts and an address that
  // cannot be parsed give no id rather than an empty one.
  const struct {
    QString address;
    std::optional<QString> id;
  } ids[] = {
      {youtubeShort("/abc"), QStringLiteral("abc")},
      {youtube("/shorts/xyz"), QStringLiteral("xyz")},
      {youtube("/watch?v=vid1&t=3"), QStringLiteral("vid1")},
      {youtube("/watch?t=3&v=vid2"), QStringLiteral("vid2")},
      {youtube("/embed/abc"), std::nullopt},
      {youtube("/watch?v="), std::nullopt},
      {youtube("/shorts"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QStringLiteral("http://[bad"), std::nullopt},
  };
  for (const auto& c : ids)
    EXPECT_EQ(VideoSourceRules::extractYouTubeVideoId(c.address), c.id) << c.address.toStdString();

  const QString primary = fake.baseUrl().toString();
  // The two answers differ in strictness. A media-like path or file ending, in any case, is enough
  // for direct, even on a video platform's host (/clip.mp4), and so is the service's own server
  // with any page (/pages/about). Hosted needs both the own server and a media path: the same kind
  // of stream path on the cdn host is direct but not hosted.
  const struct {
    QString address;
    bool direct;
    bool hosted;
  } media[] = {
      {QStringLiteral("https://cdn.example.invalid/api/MediaFile/1/stream"), true, false},
      {QStringLiteral("https://cdn.example.invalid/a/b/CLIP.M3U8"), true, false},
      {QStringLiteral("https://cdn.example.invalid/uploads/videos/a"), true, false},
      {youtube("/watch?v=a"), false, false},
      {youtube("/clip.mp4"), true, false},
      {tencent("/x/page/a.html"), false, false},
      {QStringLiteral("https://") + VideoPlatformHosts::messagingDomain() + QStringLiteral("/s/a"), false, false},
      {primary + QStringLiteral("/pages/about"), true, false},
      {primary + QStringLiteral("/api/MediaFile/9/stream"), true, true},
      {primary + QStringLiteral("/uploads/media/a.mp3"), true, true},
      {QStringLiteral("https://elsewhere.invalid/page"), false, false},
      {QStringLiteral("/relative/video/stream"), true, false},
  };
  for (const auto& c : media) {
    EXPECT_EQ(VideoSourceRules::looksLikeDirectMedia(c.address), c.direct) << c.address.toStdString();
    EXPECT_EQ(VideoSourceRules::isAppHostedMediaUrl(c.address), c.hosted) << c.address.toStdString();
  }

  // Only the scheme and the lowercased host survive, so a path or token never gets into a log
  // line. A relative stream path has no host to show and gets a fixed word, and text that is no
  // address is only reported as being set.
  const struct {
    std::optional<QString> address;
    const char* described;
  } described[] = {
      {std::nullopt, "empty"},
      {QStringLiteral("  "), "empty"},
      {QStringLiteral("https://Cdn.Example.invalid/secret/path?token=1"), "https://cdn.example.invalid/..."},
      {QStringLiteral("/api/MediaFile/1/stream"), "internal-stream"},
      {QStringLiteral("just text"), "set"}};
  for (const auto& c : described) EXPECT_EQ(VideoSourceRules::describeMediaUrlForLog(c.address), c.described);
  // Only the address inside the sentence is shortened; the words around it, with the status code,
  // stay readable.
  EXPECT_EQ(VideoSourceRules::describeUrlsInText(QStringLiteral("failed at https://h.invalid/a/b?c=d (HTTP 404)")),
            QStringLiteral("failed at https://h.invalid/... (HTTP 404)"));

  // With an id the short link becomes a full watch address: /abc turns into /watch?v=abc plus the
  // two desktop parameters. The cases after it show the fallbacks: a Tencent address passes
  // unchanged, an embed address without an id does too, and no address at all gives nothing.
  EXPECT_EQ(VideoSourceRules::buildPlaybackUrl(QStringLiteral("YouTube"), youtubeShort("/abc"), youtubeShort("/abc")),
            QStringLiteral("https://") + VideoPlatformHosts::youtubeWebHost() +
                QStringLiteral("/watch?v=abc&app=desktop&persist_app=1"));
  EXPECT_EQ(VideoSourceRules::buildPlaybackUrl(QStringLiteral("Tencent"), tencent("/a"), tencent("/a")), tencent("/a"));
  EXPECT_EQ(VideoSourceRules::buildPlaybackUrl(QStringLiteral("YouTube"), youtube("/embed/a"), youtube("/embed/a")),
            youtube("/embed/a"));
  EXPECT_EQ(VideoSourceRules::buildPlaybackUrl(QStringLiteral("YouTube"), std::nullopt, QString()), std::nullopt);
  EXPECT_EQ(
      VideoSourceRules::deriveYouTubeThumbnailUrl(youtube("/watch?v=abc")),
      QStringLiteral("https://") + VideoPlatformHosts::youtubeImageHost() + QStringLiteral("/vi/abc/hqdefault.jpg"));

  // 3725 is 1 * 3600 + 2 * 60 + 5, hence 01:02:05. Below an hour the hour part is left out, and a
  // negative duration is shown as zero.
  const struct {
    qint64 seconds;
    const char* text;
  } times[] = {{3725, "01:02:05"}, {65, "01:05"}, {0, "00:00"}, {-4, "00:00"}, {59, "00:59"}};
  for (const auto& t : times) EXPECT_EQ(VideoSourceRules::formatDuration(t.seconds), t.text) << t.seconds;
  const QStringList seven{"1", "2", "3", "4", "5", "6", "7"};
  // The oldest line goes first: seven lines in, the last six out. A test that reads debug lines by
  // index has to stay below that limit, or the index no longer points at the line it expects.
  EXPECT_EQ(VideoSourceRules::trimDebugEvents(seven), QStringList({"2", "3", "4", "5", "6", "7"}));
}

TEST_F(VideoWatchStateTest, EachViewerAndChipGetsTheSourceOfTheTable) {
  // The direct address of the table is the service's own stream, so the rows that play it send a
  // HEAD request first and need an answer here.
  fake.route("HEAD", "/api/MediaFile/v1/stream", fakeMedia(QByteArray(1000, 'v'), "video/mp4"));
  const QString yt = youtube("/watch?v=abc");
  const QString tc = tencent("/x/page/t1.html");
  const QString direct = stream();
  enum Outcome { Browser, NoLink, Plays };
  // A row is the viewer's country, the addresses the item has and the chip tapped, then the
  // platform name and outcome expected. The name follows the request, not the address: a viewer in
  // China without a Tencent address plays the direct stream under "Tencent", and a tapped chip
  // keeps its name in the same way. An automatic load elsewhere takes the name of the source it
  // reached, such as "direct".
  const struct {
    const char* what;
    std::optional<QString> country;
    bool hasYoutube, hasTencent, hasDirect;
    const char* chip;  // none: the first, automatic load
    const char* platform;
    Outcome outcome;
    QString active;  // the address opened outside or played
  } rows[] = {
      {"CN, all three: Tencent, never YouTube", QStringLiteral("CN"), true, true, true, nullptr, "Tencent", Browser,
       tc},
      {"CN, no Tencent: the direct stream as Tencent", QStringLiteral("CN"), true, false, true, nullptr, "Tencent",
       Plays, direct},
      {"CN, only YouTube: no source", QStringLiteral("CN"), true, false, false, nullptr, "Tencent", NoLink, {}},
      {"CN, only YouTube, chip YouTube: the page outside", QStringLiteral("CN"), true, false, false, "YouTube",
       "YouTube", Browser, yt},
      {"KZ, YouTube and direct: YouTube's page", QStringLiteral("KZ"), true, false, true, nullptr, "YouTube", Browser,
       yt},
      {"no country, only direct", std::nullopt, false, false, true, nullptr, "direct", Plays, direct},
      {"KZ, only Tencent: reached third", QStringLiteral("KZ"), false, true, false, nullptr, "Tencent", Browser, tc},
      {"KZ, nothing at all", QStringLiteral("KZ"), false, false, false, nullptr, "YouTube", NoLink, {}},
      {"chip YouTube without YouTube: direct under YouTube", QStringLiteral("KZ"), false, true, true, "YouTube",
       "YouTube", Plays, direct},
      {"chip Tencent without Tencent: direct under Tencent", QStringLiteral("KZ"), true, false, true, "Tencent",
       "Tencent", Plays, direct},
      {"chip Tencent with Tencent", QStringLiteral("KZ"), true, true, true, "Tencent", "Tencent", Browser, tc},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both lists belong to the fixture and would carry the previous row's entries into the checks
    // for exactly one opened address and for no player at all.
    players.clear();
    launcher->opened.clear();
    VideoWatchInputs inputs;
    inputs.title = QStringLiteral("Бейне");
    if (row.hasYoutube) inputs.youtubeUrl = yt;
    if (row.hasTencent) inputs.tencentUrl = tc;
    if (row.hasDirect) inputs.fallbackMediaUrl = direct;
    inputs.allowPlatformOverride = true;
    auto state = make(inputs, row.country);
    state->start();
    settle(*state);
    // The chip is tapped after the automatic load has ended, so these rows go through two loads
    // and each has to be settled.
    if (row.chip) {
      state->selectPlatform(QString::fromLatin1(row.chip));
      settle(*state);
    }
    EXPECT_EQ(state->platform(), QString::fromLatin1(row.platform));
    EXPECT_EQ(state->countryCode(), row.country);
    switch (row.outcome) {
      case Browser:
        EXPECT_EQ(state->platformNotice(), VideoWatchState::kBrowserNotice);
        EXPECT_EQ(state->activeUrl(), row.active);
        EXPECT_FALSE(state->videoController());
        // The page is not opened by the load itself; it waits for the viewer, which is why the
        // launcher is checked only after the explicit call below.
        EXPECT_TRUE(state->showsOpenButton());
        state->openCurrentPlatformExternally();
        // The item's own address, never the built watch address.
        ASSERT_EQ(launcher->opened.size(), 1);
        EXPECT_EQ(launcher->opened.first(), QUrl(row.active));
        break;
      case NoLink:
        EXPECT_EQ(state->platformNotice(), VideoWatchState::kNoLinkNotice);
        EXPECT_FALSE(state->activeUrl());
        EXPECT_FALSE(state->showsOpenButton());
        break;
      case Plays:
        EXPECT_FALSE(state->platformNotice());
        EXPECT_FALSE(state->errorText());
        EXPECT_TRUE(state->isNativeReady());
        ASSERT_TRUE(state->videoController());
        // The last player is the one to check: in the row "chip YouTube without YouTube" the
        // automatic load has already played the direct stream before the chip is tapped.
        EXPECT_EQ(players.back()->url, QUrl(row.active));
        EXPECT_EQ(players.back()->playCalls, 1);
        EXPECT_EQ(state->activeUrl(), row.active);
        break;
    }
    // Only the page rows and the player rows ever made a player when they
    // play; pages and missing links never do.
    EXPECT_EQ(players.empty(), row.outcome != Plays);
    // Disposing here, while the players list still holds the players, lets the count be read
    // afterwards. Exactly one call is expected for each, also for a player made by an earlier load
    // of the row.
    state->dispose();
    for (auto& p : players) EXPECT_EQ(p->disposeCalls, 1);
  }
}

TEST_F(VideoWatchStateTest, OnlyTheServicesOwnStreamsGetTheHeadPreflight) {
  fake.route("HEAD", "/api/MediaFile/v1/stream", fakeMedia(QByteArray(1234, 'v'), "video/mp4"));
  fake.route("HEAD", "/media/clip.mp4", fakeMedia(QByteArray(10, 'v'), "video/mp4"));
  const QRegularExpression line(QStringLiteral(R"(^\d\d:\d\d:\d\d \S.*$)"));
  // Being on the service's server is not enough: /media/clip.mp4 sits there too and gets no
  // preflight, only the MediaFile stream does. The clip still has a HEAD route, so a stray request
  // would be answered normally and be caught by the count alone.
  const struct {
    QString address;
    bool preflight;
  } cases[] = {
      {stream(), true},
      {fake.url(QStringLiteral("/media/clip.mp4")).toString(), false},
      {QStringLiteral("https://cdn.example.invalid/v.mp4"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    // Without this the requests of the previous case would be counted again, and first() below
    // would return an old request.
    fake.clearRequests();
    players.clear();
    VideoWatchInputs inputs;
    inputs.fallbackMediaUrl = c.address;
    inputs.allowPlatformOverride = true;
    auto state = make(inputs, QStringLiteral("KZ"));
    state->start();
    settle(*state);
    ASSERT_TRUE(state->isNativeReady());
    int heads = 0;
    for (const FakeRequest& r : fake.requests()) heads += r.method == QLatin1String("HEAD") ? 1 : 0;
    EXPECT_EQ(heads, c.preflight ? 1 : 0);
    const QStringList events = state->debugEvents();
    for (const QString& event : events) {
      EXPECT_TRUE(line.match(event).hasMatch()) << event.toStdString();
      // Addresses only in their described form.
      EXPECT_FALSE(event.contains(QLatin1String("/api/MediaFile"))) << event.toStdString();
      EXPECT_FALSE(event.contains(QLatin1String("clip.mp4"))) << event.toStdString();
    }
    // QUrl::host() gives no port, so the expected lines also demand that a port in the address is
    // left out of the log.
    const QString host = QUrl(c.address).host();
    QStringList bodies;
    // The time prefix is eight characters plus one space, so the text of a line begins at index 9.
    // The regular expression above has checked that shape.
    for (const QString& event : events) bodies << event.mid(9);
    QStringList expected;
    if (c.preflight) {
      expected << QStringLiteral("native preflight status=200 type=video/mp4 length=1234");
      // The preflight carries the stream's headers and its own agent.
      const FakeRequest head = fake.requests().first();
      EXPECT_EQ(head.header(u"authorization"), QStringLiteral("Bearer tok"));
      EXPECT_TRUE(head.header(u"user-agent").value_or(QString()).contains(QLatin1String("Video Preflight")));
    }
    // The whole list is compared, so order matters as well: the preflight line comes before the
    // player's start line, and without a preflight the log holds just these two lines.
    expected << QStringLiteral("native video init start platform=direct url=https://%1/...").arg(host)
             << QStringLiteral("native video ready platform=direct url=https://%1/...").arg(host);
    EXPECT_EQ(bodies, expected);
    // The player gets the stream's headers.
    EXPECT_TRUE(players.back()->options.headers.value(u"User-Agent").contains(QLatin1String("Video Player")));
  }
}

TEST_F(VideoWatchStateTest, AFailedPreflightOnlyAddsItsLine) {
  // The gate is never opened, so the HEAD request can end only by its timeout.
  fake.route("HEAD", "/api/MediaFile/v1/stream", FakeAnswer::stalled(std::make_shared<FakeGate>()));
  VideoWatchInputs inputs;
  inputs.fallbackMediaUrl = stream();
  auto state = make(inputs, QStringLiteral("KZ"));
  state->start();
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount() > 0; }, "the preflight"));
  // The timeout runs on the fake clock. Advancing before the timer is registered would move the
  // clock past nothing, and the load would then hang, so the test waits for the request and then
  // for the timer.
  ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() > 0; }));
  clock->advance(VideoWatchState::kPreflightTimeoutMs + 10);
  settle(*state);
  EXPECT_TRUE(state->isNativeReady());
  // The failed preflight, the player's start and its ready line make three. The assertion also
  // guards the access to index 0.
  ASSERT_GE(state->debugEvents().size(), 3);
  EXPECT_TRUE(state->debugEvents()[0].mid(9).startsWith(QLatin1String("native preflight failed error=")))
      << state->debugEvents()[0].toStdString();
  fake.stop();
}

TEST_F(VideoWatchStateTest, ANewerLoadWinsAndTheOlderPlayerIsReleased) {
  VideoWatchInputs inputs;
  inputs.youtubeUrl = youtube("/watch?v=abc");
  // Both files are on a foreign host, so no preflight comes before the player. Tencent's address
  // ends in .mp4 and therefore goes to the built-in player instead of being shown as a page.
  inputs.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/a.mp4");
  inputs.tencentUrl = QStringLiteral("https://cdn.example.invalid/b.mp4");
  inputs.allowPlatformOverride = true;
  auto state = make(inputs, QStringLiteral("CN"));
  state->start();
  // The first load (Tencent's address, a file) waits in its player.
  ASSERT_TRUE(waitUntil([&] { return players.size() == 1; }, "the first player"));
  EXPECT_EQ(players[0]->url, QUrl(QStringLiteral("https://cdn.example.invalid/b.mp4")));
  // A chip tap meanwhile: YouTube's page.
  state->selectPlatform(QStringLiteral("YouTube"));
  // settle() cannot be used here, since it would open the first player, which has to stay waiting.
  // For the same reason only isLoading() is polled: the older load is still pending inside that
  // player.
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  EXPECT_EQ(state->platform(), QStringLiteral("YouTube"));
  EXPECT_EQ(state->platformNotice(), VideoWatchState::kBrowserNotice);
  // The first player opens late: it is let go at once and installs nothing.
  players[0]->opened.complete();
  ASSERT_TRUE(waitUntil([&] { return players[0]->disposeCalls == 1; }, "the stale player released"));
  EXPECT_FALSE(state->videoController());
  EXPECT_EQ(state->platform(), QStringLiteral("YouTube"));
  // A stale player must not be started even for a moment, or its sound would be heard behind the
  // YouTube notice.
  EXPECT_EQ(players[0]->playCalls, 0);
  EXPECT_GT(state->loadGeneration(), 1);
}

TEST_F(VideoWatchStateTest, FailuresAndBadAddressesNeverReachThePlayerWhole) {
  {
    // A player that fails: the text without the address's path, the
    // player released.
    VideoWatchInputs inputs;
    inputs.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/secret/a.mp4");
    auto state = make(inputs, QStringLiteral("KZ"));
    state->start();
    // The player has to be caught while it is still opening; settle() would complete it and leave
    // nothing to fail.
    ASSERT_TRUE(waitUntil([&] { return players.size() == 1; }));
    // The error carries the full address on purpose. The shown text and the debug lines must both
    // keep the host and the status and lose "/secret/a.mp4".
    players[0]->opened.fail(std::make_exception_ptr(
        AppError(QStringLiteral("could not open https://cdn.example.invalid/secret/a.mp4 (HTTP 403)"))));
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    ASSERT_TRUE(state->errorText());
    EXPECT_EQ(*state->errorText(), QStringLiteral("could not open https://cdn.example.invalid/... (HTTP 403)"));
    EXPECT_EQ(state->platformErrorMessage(), *state->errorText());
    EXPECT_EQ(players[0]->disposeCalls, 1);
    EXPECT_FALSE(state->videoController());
    EXPECT_TRUE(state->debugEvents().last().contains(QLatin1String("source load failed platform=direct error=")));
    for (const QString& event : state->debugEvents()) EXPECT_FALSE(event.contains(QLatin1String("secret")));
    // The error box of a platform has its platform's text.
    EXPECT_TRUE(state->showsOpenButton());
  }
  players.clear();
  // Three of these end in .mp4, so their ending alone would pass them as media, whatever their
  // scheme. The last is a null string, which is present as an address but holds nothing.
  const QString odd[] = {QStringLiteral("ftp://cdn.example.invalid/a.mp4"), QStringLiteral("file:///tmp/a.mp4"),
                         QStringLiteral("javascript:alert(1)//a.mp4"), QString()};
  for (const QString& address : odd) {
    SCOPED_TRACE(address.toStdString());
    VideoWatchInputs inputs;
    inputs.fallbackMediaUrl = address;
    auto state = make(inputs, QStringLiteral("KZ"));
    state->start();
    settle(*state);
    // Cleaned onto the service's own server, or shown as a notice: the
    // player never meets another scheme.
    EXPECT_TRUE(state->platformNotice() || state->isNativeReady());
    // No player at all is a valid outcome too, when the address ended as a notice. What is fixed
    // is the destination of any player that was made: https on the service's own host. The list is
    // not cleared between addresses, so earlier players are checked again.
    for (auto& p : players) {
      EXPECT_TRUE(p->url.scheme() == QLatin1String("https")) << p->url.toString().toStdString();
      EXPECT_EQ(p->url.host(), fake.baseUrl().host());
    }
    launcher->opened.clear();
    state->openCurrentPlatformExternally();
    for (const QUrl& opened : launcher->opened)
      EXPECT_TRUE(opened.scheme() == QLatin1String("https") || opened.scheme() == QLatin1String("http"));
  }
}

TEST_F(VideoWatchStateTest, OpeningOutsideTakesOnlyWebAddressesAndSaysWhenItFails) {
  VideoWatchInputs inputs;
  inputs.youtubeUrl = youtube("/watch?v=abc");
  auto state = make(inputs, QStringLiteral("KZ"));
  state->start();
  settle(*state);
  launcher->answer = false;
  state->openCurrentPlatformExternally();
  ASSERT_EQ(state->notices().size(), 1);
  EXPECT_EQ(state->notices().last().text, VideoWatchState::kLaunchFailedText);
  EXPECT_EQ(state->notices().last().kind, ScreenNotice::Kind::Error);
  // The answer goes back to true so that the second notice can come only from the exception. The
  // launcher records both attempts, hence two opened addresses for two notices.
  launcher->answer = true;
  launcher->throws = true;
  state->openCurrentPlatformExternally();
  EXPECT_EQ(state->notices().size(), 2);
  EXPECT_EQ(launcher->opened.size(), 2);
}

TEST_F(VideoWatchStateTest, TheRefererComesFromThePackageName) {
  VideoWatchInputs inputs;
  auto state = make(inputs, std::nullopt);
  EXPECT_EQ(runTask(state->resolveYoutubeReferer()), QStringLiteral("https://kz.maralen.app"));
  EXPECT_TRUE(state->debugEvents().last().endsWith(QLatin1String("youtube referer=https://kz.maralen.app")));
  // Resolved once.
  EXPECT_EQ(runTask(state->resolveYoutubeReferer()), QStringLiteral("https://kz.maralen.app"));
  // The size stays at one after the second call: the stored value is returned without a new debug
  // line.
  EXPECT_EQ(state->debugEvents().size(), 1) << state->debugEvents().join(u'|').toStdString();
  // Only the services this call needs are filled in; the state is never started. A package name
  // that cannot be read ends as no referer and a debug line, with the address in the error
  // shortened, and the exception does not reach the caller.
  VideoWatchServices services;
  services.countryCode = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  services.packageName = []() -> QString { throw AppError(QStringLiteral("no package at https://h.invalid/p")); };
  VideoWatchState failing(inputs, services);
  EXPECT_EQ(runTask(failing.resolveYoutubeReferer()), std::nullopt);
  EXPECT_TRUE(failing.debugEvents().last().endsWith(
      QLatin1String("youtube referer unavailable error=no package at https://h.invalid/...")));
}

TEST_F(VideoWatchStateTest, ADeleteThatFailsIsShownAndEnds) {
  const struct {
    const char* what;
    int answer;  // 1 true, 0 false, -1 throws
    bool closes;
  } cases[] = {{"removed", 1, true}, {"refused", 0, false}, {"failed", -1, false}};
  // The result says whether the screen may close, and only a confirmed removal gives true. A
  // refusal ends silently with false, while an exception is turned into a notice with its address
  // shortened. The deleting flag has to be down again on all three ways out, or the screen would
  // stay busy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VideoWatchInputs inputs;
    inputs.canDelete = true;
    const int answer = c.answer;
    inputs.onDelete = [answer]() -> QCoro::Task<bool> {
      if (answer < 0) throw AppError(QStringLiteral("delete failed at https://api.invalid/api/media/m1"));
      co_return answer == 1;
    };
    auto state = make(inputs, QStringLiteral("KZ"));
    EXPECT_EQ(runTask(state->deleteItem()), c.closes);
    EXPECT_FALSE(state->isDeleting());
    if (c.answer < 0) {
      ASSERT_EQ(state->notices().size(), 1);
      EXPECT_EQ(state->notices().first().text, QStringLiteral("delete failed at https://api.invalid/..."));
    } else {
      EXPECT_TRUE(state->notices().isEmpty());
    }
  }
  // Without the right, nothing runs.
  VideoWatchInputs inputs;
  // canDelete is left at its default here although a callback is set. The counter shows that the
  // callback is not even started, which the false result alone would not prove.
  int calls = 0;
  inputs.onDelete = [&calls]() -> QCoro::Task<bool> {
    ++calls;
    co_return true;
  };
  auto state = make(inputs, QStringLiteral("KZ"));
  EXPECT_FALSE(runTask(state->deleteItem()));
  EXPECT_EQ(calls, 0);
}

TEST_F(VideoWatchStateTest, TheControlsSeekWithinTheVideoAndRestartAtItsEnd) {
  VideoWatchInputs inputs;
  inputs.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/a.mp4");
  inputs.badges = {QStringLiteral("direct"), QStringLiteral("Жаңа")};
  auto state = make(inputs, QStringLiteral("KZ"));
  state->start();
  settle(*state);
  auto& player = *players.back();
  // The badge "direct" is the name of a source and is left out of the shown ones; the item's own
  // badge stays.
  EXPECT_EQ(state->shownBadges(), QStringList({QStringLiteral("Жаңа")}));
  // Seeking is relative to the player's position and held within the video: 4'000 - 10'000 gives
  // -6'000 and becomes 0, and 57'000 + 10'000 gives 67'000 and becomes the duration, 60'000.
  player.setTimes(4'000, 60'000);
  state->seekBy(-10'000);
  player.setTimes(57'000, 60'000);
  state->seekBy(10'000);
  // The seeks run as tasks, so the event loop needs a turn before the player's list is read.
  letEventsRun(10);
  EXPECT_EQ(player.seeks, QList<qint64>({0, 60'000}));
  // At the end, play starts over from the beginning.
  player.setTimes(60'000, 60'000);
  // The load has already started playback, so without this pause the toggle would stop the player
  // instead of starting it over.
  player.pause();
  state->togglePlayback();
  letEventsRun(10);
  EXPECT_EQ(player.seeks.last(), 0);
  EXPECT_TRUE(player.isPlaying());
  state->togglePlayback();
  EXPECT_FALSE(player.isPlaying());
}

TEST_F(VideoWatchStateTest, TheTextsOfThePage) {
  VideoWatchInputs inputs;
  // The id has outer spaces and still counts as a link, while a title of spaces only counts as
  // missing and gives way to the default text.
  inputs.articleId = QStringLiteral(" a1 ");
  inputs.articleTitle = QStringLiteral("   ");
  inputs.youtubeUrl = youtube("/watch?v=abc");
  auto state = make(inputs, QStringLiteral("CN"));
  EXPECT_TRUE(state->hasLinkedArticle());
  EXPECT_EQ(state->linkedArticleTitle(), QStringLiteral("Мақаланы оқу"));
  // The thumbnail is derived from the YouTube address even for a viewer in China, who does not get
  // that address as an automatic source.
  EXPECT_EQ(state->effectiveThumbnailUrl(), VideoSourceRules::deriveYouTubeThumbnailUrl(youtube("/watch?v=abc")));
  state->start();
  settle(*state);
  EXPECT_EQ(state->platformPolicyHint(), QStringLiteral("Қытай IP: ашық та, жабық та Tencent арнасымен көреді"));
  EXPECT_TRUE(state->platformErrorMessage().startsWith(QStringLiteral("Tencent арнасы")));
  // A thumbnail of the item's own wins over the derived one, and a relative path is resolved
  // against the service's server. make() takes the inputs by value, so changing them here leaves
  // the first state as it was.
  inputs.thumbnailUrl = QStringLiteral("/covers/v.jpg");
  auto other = make(inputs, QStringLiteral("KZ"));
  EXPECT_EQ(other->effectiveThumbnailUrl(), fake.url(QStringLiteral("/covers/v.jpg")).toString());
  // This state was never started, so these are the texts shown before any load has looked up the
  // country: the YouTube ones.
  EXPECT_EQ(other->platformPolicyHint(), QStringLiteral("Ашық видео: YouTube сілтемесімен көреді"));
  EXPECT_TRUE(other->platformErrorMessage().startsWith(QStringLiteral("YouTube бұл")));
}

}  // namespace
}  // namespace maralen::testing
