/*
 * Defines the process-wide session pair, its key and lock; both pointers start null.
 */
#include "voice/neural/base_session_cache.h"

std::shared_ptr<OrtSessionImpl> g_hubert;
std::shared_ptr<OrtSessionImpl> g_rmvpe;
std::string g_baseDir;
std::mutex g_baseMtx;
