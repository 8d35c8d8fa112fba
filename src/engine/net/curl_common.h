#pragma once
// Pieces shared by the blocking client and the main-thread requests: one-time libcurl start-up
// and the options every handle gets (no proxy for loopback, http and https only, certificate
// checks through the system store, no signals from worker threads).
#include <curl/curl.h>

#include <string>

namespace engine::net::detail {

// Starts libcurl once per process (safe from any thread).
void EnsureCurl();

// Sets the options every request shares. errorBuffer must hold CURL_ERROR_SIZE bytes and live
// as long as the handle.
void ApplyCommonOptions(CURL* easy, const std::string& url, char* errorBuffer);

// The text of a failed transfer: the handle's detail when it left one, else libcurl's name.
std::string DescribeError(CURLcode code, const char* errorBuffer);

}  // namespace engine::net::detail
