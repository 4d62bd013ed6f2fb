// The test-only setters declared in the application's headers. They are
// defined here, in the test support library, so the shipped module never
// contains them.
#include "controllers/book_pagination.h"
#include "documents/segment_model.h"
#include "services/device_id_service.h"
#include "services/download_manager.h"
#include "services/image_cache_manager.h"
#include "services/server_selector.h"
#include "storage/platform_preferences.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/clock.h"

namespace maralen {

void Clock::install(Clock* clock) {
  // The release store publishes what was written to the clock before this call to a thread that
  // loads the pointer with acquire order. The pointer is kept without ownership.
  inUse().installed.store(clock, std::memory_order_release);
}

// The chosen store is dropped along with the candidates; otherwise one picked earlier would stay
// in place beside the new list.
void StoreFactory::resetForTests(StoreCandidates candidates) {
  State& state = AppContext::current().get<State>();
  state.chosen.reset();
  state.candidates = std::move(candidates);
}

// Sets the choice directly and leaves the candidates alone. A null pointer leaves nothing chosen.
void StoreFactory::useStoreForTests(std::shared_ptr<KvStore> store) {
  AppContext::current().get<State>().chosen = std::move(store);
}

void TokenStore::useInstanceForTests(std::shared_ptr<TokenStore> store) {
  AppContext::current().get<Instance>().store = std::move(store);
}

void PlatformPreferences::resetForTests() {
  AppContext::current().get<Instance>().store.reset();
}

// Clears both in-memory caches together, so that neither id is left over from an earlier test.
void DeviceIdService::resetForTests() {
  instance().device_.cached.reset();
  instance().install_.cached.reset();
}

void ServerSelector::setClientFactory(ClientFactory factory) {
  state().clientFactory = std::move(factory);
}

void BookCardData::setThumbnailUrlSanitizer(UrlSanitizer sanitizer) {
  AppContext::current().get<ThumbnailSanitizer>().sanitize = std::move(sanitizer);
}

void ImageCacheManager::setSupportPathSource(SupportPathSource source) {
  state().supportPath = std::move(source);
}

void DownloadManager::setSupportPathSource(SupportPathSource source) {
  supportPathSource() = std::move(source);
}

// Both flags are raised with the pages, so the object counts as loaded and restored around this
// index. The index is stored as given, unchecked against pages.
void BookPagination::setPagesForTests(Pages pages, qint64 currentPageIndex) {
  pages_ = std::move(pages);
  currentPageIndex_ = currentPageIndex;
  readingPositionLoaded_ = true;
  bookPageRestored_ = true;
}

}  // namespace maralen
