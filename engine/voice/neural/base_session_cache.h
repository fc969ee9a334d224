#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "voice/neural/ort_session.h"

// The one pair of base sessions shared by every converter of the process, keyed by
// content model path + "|" + pitch model path. All four are guarded by g_baseMtx; the pair is replaced, never emptied.
extern std::shared_ptr<OrtSessionImpl> g_hubert;
extern std::shared_ptr<OrtSessionImpl> g_rmvpe;
extern std::string g_baseDir;
extern std::mutex g_baseMtx;
