#pragma once
// The application context: identity, the description of its one window and the packed page.
#include <string>
#include <string_view>

#include "context/page_context.h"

namespace zp::context {

struct AppIdentity {
  std::string_view productName = "Zirpomat";
  std::string_view version = "0.9.0";
  std::string_view identifier = "com.zirpomat.app";
  std::string_view programName = "zirpomat-app";
  std::string_view description = "Zirpomat Desktop-App";
  std::string_view iconKey = "/assets/brand/app-icon.jpeg";  // the packed picture the window icon comes from
};

// Logical pixels.
struct WindowDescription {
  std::string_view label = "main";
  std::string_view title = "Zirpomat";
  std::string_view url = "/index.html";
  int width = 1180;
  int height = 660;
  int minWidth = 1000;
  int minHeight = 600;
  bool decorations = false;
};

struct AppContext {
  AppIdentity identity;
  WindowDescription window;
  const PageContext* page = nullptr;
};

// The context over `page`; throws std::runtime_error when the page has no index, no policy or an index that does
// not decode.
AppContext buildAppContext(const PageContext& page);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. False with `error` set when the
// thread cannot be started or the build fails.
bool buildAppContextOnThread(const PageContext& page, AppContext& context, std::string& error);

}  // namespace zp::context
