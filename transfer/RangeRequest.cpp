/*
 * Resumes a partial download over HTTP with libcurl. SetRangeRequest asks for the bytes from the
 * held count onward, with If-Range carrying the partial's validator. After the response,
 * JudgeRangeAnswer classifies it as the whole file, the rest, refused or other, and updates the
 * caller's PartialDownload. The header list that SetRangeRequest leaves in `headers` must outlive
 * the request and is released with FreeRangeHeaders. EmptyAppendedFile flushes the open local file
 * and truncates it to zero length.
 */
#include "transfer/RangeRequest.h"

#include <unistd.h>

#include <utility>

#include "util/CurlLibrary.h"

namespace {

// The value of the last response's header `name`; empty when it has none.
std::string ResponseHeader(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (Curl().easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

}  // namespace

bool SetRangeRequest(void* curl, const std::optional<PartialDownload>& partial, void*& headers) {
  // The list from the previous attempt is freed first, so repeated calls leak nothing. Without a
  // partial, `headers` stays null.
  FreeRangeHeaders(headers);
  if (!partial) {
    return Curl().easy_setopt(curl, CURLOPT_RANGE, nullptr) == CURLE_OK &&
           Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr) == CURLE_OK;
  }
  // If-Range makes a server whose file changed send it whole (200).
  const std::string ifRange = "If-Range: " + partial->Validator();
  headers = Curl().slist_append(nullptr, ifRange.c_str());
  // An open-ended range: with 5000 bytes held this asks for "5000-", which is everything from the
  // 5001st byte.
  const std::string range = std::to_string(partial->held) + "-";
  return headers != nullptr && Curl().easy_setopt(curl, CURLOPT_RANGE, range.c_str()) == CURLE_OK &&
         Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
}

void FreeRangeHeaders(void*& headers) {
  Curl().slist_free_all(static_cast<curl_slist*>(headers));
  headers = nullptr;
}

RangeAnswer JudgeRangeAnswer(void* curl, long status, std::optional<PartialDownload>& partial, const std::string& url,
                             const std::string& localPath) {
  std::string etag = ResponseHeader(curl, "ETag");
  if (etag.starts_with("W/")) etag.clear();  // a weak ETag cannot be used in If-Range
  std::string lastModified = ResponseHeader(curl, "Last-Modified");
  // A 200 means the server sent the whole file, whether or not a range was asked for. The partial
  // is replaced by a record with nothing held and the announced length, or 0 when none was
  // announced, so a later attempt can resume from it.
  if (status == 200) {
    curl_off_t length = -1;
    Curl().easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    partial = PartialDownload{
        url, localPath, 0, length > 0 ? static_cast<uint64_t>(length) : 0, std::move(etag), std::move(lastModified)};
    return RangeAnswer::kWhole;
  }
  if (!partial) return RangeAnswer::kOther;
  if (status == 416) return RangeAnswer::kRefused;
  if (status != 206) return RangeAnswer::kOther;
  const std::optional<ContentRange> range = ParseContentRange(ResponseHeader(curl, "Content-Range"));
  // The 206 counts only if it starts at the held count, names the same full length and runs to the
  // last byte. With 5000 of 8000 held, that needs first 5000, last 7999, length 8000. Anything
  // else counts as refused.
  if (!range || range->first != partial->held || range->length != partial->fullLength ||
      range->last + 1 != range->length) {
    return RangeAnswer::kRefused;
  }
  partial->url = url;
  // Validators that the 206 leaves out keep their earlier values.
  if (!etag.empty()) partial->etag = std::move(etag);
  if (!lastModified.empty()) partial->lastModified = std::move(lastModified);
  return RangeAnswer::kRest;
}

bool EmptyAppendedFile(std::FILE* file) { return std::fflush(file) == 0 && ::ftruncate(::fileno(file), 0) == 0; }
