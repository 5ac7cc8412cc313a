/*
 * Answers web view requests under the page scheme from the embedded page table. Each request's URI
 * goes through serve_page_request with the context's origin and policy. The result becomes either
 * a 200 response that carries the file's headers or a not-found error. The AppContext pointer
 * registered as user data is read again on every request, so it must stay alive for as long as the
 * web context does.
 */
#include "shell/gtk/page_scheme.h"

#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace ew {
namespace {

void finish_with_file(WebKitURISchemeRequest* request, const PageResponse& file) {
  // Each object is released by its GObjectPtr when the function returns; the memory stream keeps
  // its own reference to the bytes.
  const GObjectPtr<GBytes, g_bytes_unref> bytes(g_bytes_new(file.body.data(), file.body.size()));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  GObjectPtr<SoupMessageHeaders, soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : file.headers) {
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    // Content-Type is both appended as a header and set as the response's content type.
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Called for every page-scheme request; data is the AppContext pointer passed at registration.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const AppContext*>(data);
  const auto file =
      serve_page_request(*app.pages, webkit_uri_scheme_request_get_uri(request), app.page_origin, app.policy);
  // No file is returned when no candidate key exists or the stored bytes fail to decompress; both
  // cases are reported as not found.
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page files cannot be read");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_with_file(request, *file);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& app) {
  const std::string scheme(kPageScheme);
  // Secure, so that the page gets the features of a secure context (the clipboard among them).
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        scheme.c_str());
  // No destroy notify is given: the context is only borrowed here, never freed by the web context.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, const_cast<AppContext*>(&app),
                                         nullptr);
}

}  // namespace ew
