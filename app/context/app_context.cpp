/*
 * Checks that a page has an index, a policy and an index stream that decodes, then builds a
 * context pointing at that page. The threaded variant runs the same build on a pthread and passes
 * page, result and error text through one job on the caller's stack. The caller reads that job
 * only after the join.
 */
#include "context/app_context.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "context/asset_decoder.h"
#include "context/asset_path.h"

namespace zp::context {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
  const PageContext* page;
  AppContext context;
  std::string error;
  bool ok = false;
};

// An exception must not leave a thread's start function, so it travels back as text and ok stays
// false.
void* runContextJob(void* argument) {
  auto* job = static_cast<ContextJob*>(argument);
  try {
    job->context = buildAppContext(*job->page);
    job->ok = true;
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext buildAppContext(const PageContext& page) {
  const PackedAsset* index = findAsset(page, kIndexKey);
  if (index == nullptr) throw std::runtime_error("die Seite hat keine /index.html");
  if (page.policy.empty()) throw std::runtime_error("die Seite hat keine Sicherheitsrichtlinie");
  // Only the success of decoding to exactly index->size bytes counts here; the text is dropped.
  if (!decodeBrotli(compressedBytes(page, *index), index->size)) {
    throw std::runtime_error("/index.html lässt sich nicht entpacken");
  }
  AppContext context;
  // Only the pointer is kept, so the page must outlive the context.
  context.page = &page;
  return context;
}

bool buildAppContextOnThread(const PageContext& page, AppContext& context, std::string& error) {
  ContextJob job{&page, {}, {}, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, &attributes, &runContextJob, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    error = std::string("Kontext-Thread konnte nicht gestartet werden: ") + std::strerror(status);
    return false;
  }
  // The thread writes into job on this stack frame, so returning before it ends would leave it a
  // dangling pointer.
  pthread_join(thread, nullptr);
  if (!job.ok) {
    error = "Anwendungskontext fehlerhaft: " + job.error;
    return false;
  }
  context = job.context;
  return true;
}

}  // namespace zp::context
