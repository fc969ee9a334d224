/*
 * Answers the web view's requests for the packed page. answerRequest checks the host, lets
 * respondToPath turn the path into a body, media type and policy, and wraps these in a GLib stream
 * with response headers; every refusal goes through failRequest. registerAssetScheme must run
 * before the page can load and hands over only the page's address.
 */
#include "window/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "context/asset_response.h"

namespace zp::window {
namespace {

void failRequest(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answerRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const context::PageContext*>(data);
  // Only the one host exists; anything else would be a second origin under the page's policy.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The slash in the prefix matters: a host that merely starts with the same letters, such as
  // localhost2, fails it. The bare origin has no slash and so needs its own comparison.
  if (!g_str_has_prefix(uri, "zp://localhost/") && g_strcmp0(uri, "zp://localhost") != 0) {
    failRequest(request, "Unbekannter Host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<context::AssetResponse> response = context::respondToPath(page, path ? path : "");
  if (!response) {
    failRequest(request, "Datei nicht lesbar");
    return;
  }
  // The string moves to the heap because the stream is read after this function has returned. The
  // bytes point into it without a copy, and their free function deletes it with the last
  // reference.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string mediaType(response->mediaType);
  webkit_uri_scheme_response_set_content_type(answer, mediaType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mediaType.c_str());
  if (!response->policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(response->policy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const context::PageContext& page) {
  // The cast only fits the gpointer parameter; answerRequest reads the page as const again. No
  // destroy function: the page is not owned here.
  webkit_web_context_register_uri_scheme(context, kPageScheme, &answerRequest, const_cast<context::PageContext*>(&page),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace zp::window
