// The part of libcurl's C interface this client uses, declared here because
// libcurl is loaded at run time and its development headers are not used.
// Numbers are libcurl's own; `curl_easy_setopt` is only called through the
// typed wrappers at the end, which pass exactly a long, a curl_off_t or a
// pointer, as the option's number range demands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qev_part_http::curl {

struct Easy;   // CURL
struct Multi;  // CURLM
struct StringList {
    char* data;
    StringList* next;
};

using Code = int;       // CURLcode
using MultiCode = int;  // CURLMcode
using Option = int;     // CURLoption
using Info = int;       // CURLINFO
using off_t = int64_t;  // curl_off_t (64-bit on every platform libcurl supports)
using socket_t = int;

struct Message {  // CURLMsg
    int msg;
    Easy* easy_handle;
    union {
        void* whatever;
        Code result;
    } data;
};
inline constexpr int kMessageDone = 1;  // CURLMSG_DONE

// The result codes the client tells apart (CURLcode; CURLMcode shares 0).
namespace code {
inline constexpr Code kOk = 0;                        // CURLE_OK, CURLM_OK
inline constexpr Code kUrlMalformat = 3;              // CURLE_URL_MALFORMAT
inline constexpr Code kCouldntResolveProxy = 5;       // CURLE_COULDNT_RESOLVE_PROXY
inline constexpr Code kCouldntResolveHost = 6;        // CURLE_COULDNT_RESOLVE_HOST
inline constexpr Code kCouldntConnect = 7;            // CURLE_COULDNT_CONNECT
inline constexpr Code kOperationTimedOut = 28;        // CURLE_OPERATION_TIMEDOUT
inline constexpr Code kSslConnectError = 35;          // CURLE_SSL_CONNECT_ERROR
inline constexpr Code kSslCertProblem = 58;           // CURLE_SSL_CERTPROBLEM
inline constexpr Code kSslCipher = 59;                // CURLE_SSL_CIPHER
inline constexpr Code kPeerFailedVerification = 60;   // CURLE_PEER_FAILED_VERIFICATION
inline constexpr Code kSslCaCertBadFile = 77;         // CURLE_SSL_CACERT_BADFILE
inline constexpr Code kSslIssuerError = 83;           // CURLE_SSL_ISSUER_ERROR
inline constexpr Code kSslPinnedPubKeyNotMatch = 90;  // CURLE_SSL_PINNEDPUBKEYNOTMATCH
inline constexpr Code kSslInvalidCertStatus = 91;     // CURLE_SSL_INVALIDCERTSTATUS
}  // namespace code

struct WaitFd {  // struct curl_waitfd
    socket_t fd;
    short events;
    short revents;
};
inline constexpr short kWaitPollIn = 0x0001;  // CURL_WAIT_POLLIN

// curl_version_info_data, as far as the fourth record version fills it.
struct VersionInfo {
    int age;
    const char* version;
    unsigned int version_num;
    const char* host;
    int features;
    const char* ssl_version;
    long ssl_version_num;
    const char* libz_version;
    const char* const* protocols;
};

struct Blob {  // struct curl_blob
    void* data;
    size_t len;
    unsigned int flags;
};
inline constexpr unsigned int kBlobCopy = 1;  // CURL_BLOB_COPY

inline constexpr long kGlobalAll = 3;                  // CURL_GLOBAL_ALL
inline constexpr int kVersionFourth = 3;               // CURLVERSION_FOURTH
inline constexpr int kPauseContinue = 0;               // CURLPAUSE_CONT
inline constexpr size_t kWriteFuncPause = 0x10000001;  // CURL_WRITEFUNC_PAUSE
inline constexpr size_t kReadFuncAbort = 0x10000000;   // CURL_READFUNC_ABORT
inline constexpr long kHttpVersion2Tls = 4;            // CURL_HTTP_VERSION_2TLS
inline constexpr long kHeaderSeparate = 1;             // CURLHEADER_SEPARATE
inline constexpr Code kAgain = 81;                     // CURLE_AGAIN
inline constexpr long kConnectOnlyWebSocket = 2;

// Frame flags of curl_ws_send and curl_ws_recv (CURLWS_*).
namespace ws {
inline constexpr unsigned kText = 1;
inline constexpr unsigned kBinary = 2;
inline constexpr unsigned kCont = 4;
inline constexpr unsigned kClose = 8;
inline constexpr unsigned kPing = 16;
inline constexpr unsigned kPong = 64;
}  // namespace ws

struct WsFrame {  // struct curl_ws_frame
    int age;
    int flags;
    off_t offset;
    off_t bytesleft;
    size_t len;
};

// Options: below 10000 take a long, 10000.. an object pointer, 20000.. a
// function pointer, 30000.. a curl_off_t, 40000.. a blob pointer.
namespace opt {
inline constexpr Option kWriteData = 10001;
inline constexpr Option kUrl = 10002;
inline constexpr Option kReadData = 10009;
inline constexpr Option kWriteFunction = 20011;
inline constexpr Option kReadFunction = 20012;
inline constexpr Option kLowSpeedLimit = 19;
inline constexpr Option kLowSpeedTime = 20;
inline constexpr Option kHttpHeader = 10023;
inline constexpr Option kKeyPasswd = 10026;
inline constexpr Option kHeaderData = 10029;
inline constexpr Option kCustomRequest = 10036;
inline constexpr Option kNoProgress = 43;
inline constexpr Option kNoBody = 44;
inline constexpr Option kUpload = 46;
inline constexpr Option kPost = 47;
inline constexpr Option kFollowLocation = 52;
inline constexpr Option kHttpVersion = 84;
inline constexpr Option kSslCertType = 10086;
inline constexpr Option kBufferSize = 98;
inline constexpr Option kNoSignal = 99;
inline constexpr Option kConnectOnly = 141;
inline constexpr Option kTimeoutMs = 155;
inline constexpr Option kConnectTimeoutMs = 156;
inline constexpr Option kXferInfoData = 10057;
inline constexpr Option kHeaderFunction = 20079;
inline constexpr Option kXferInfoFunction = 20219;
inline constexpr Option kInFileSizeLarge = 30115;
inline constexpr Option kPostFieldSizeLarge = 30120;
inline constexpr Option kSslCertBlob = 40291;
inline constexpr Option kHeaderOpt = 229;
inline constexpr Option kProxyHeader = 10228;
inline constexpr Option kHttp200Aliases = 10104;
}  // namespace opt

namespace info {
inline constexpr Info kString = 0x100000;
inline constexpr Info kLong = 0x200000;
inline constexpr Info kOffT = 0x600000;
inline constexpr Info kSocket = 0x500000;
inline constexpr Info kActiveSocket = kSocket + 44;
inline constexpr Info kEffectiveUrl = kString + 1;
inline constexpr Info kSizeUploadT = kOffT + 7;
inline constexpr Info kSizeDownloadT = kOffT + 8;
inline constexpr Info kNumConnects = kLong + 26;
inline constexpr Info kPrimaryIp = kString + 32;
inline constexpr Info kHttpVersion = kLong + 46;
inline constexpr Info kTotalTimeT = kOffT + 50;
inline constexpr Info kNameLookupTimeT = kOffT + 51;
inline constexpr Info kConnectTimeT = kOffT + 52;
inline constexpr Info kStartTransferTimeT = kOffT + 54;
inline constexpr Info kAppConnectTimeT = kOffT + 56;
}  // namespace info

using HeaderCallback = size_t (*)(char* line, size_t size, size_t count, void* user);
using WriteCallback = size_t (*)(char* data, size_t size, size_t count, void* user);
using ReadCallback = size_t (*)(char* buffer, size_t size, size_t count, void* user);
using XferInfoCallback = int (*)(void* user, off_t dl_total, off_t dl_now, off_t ul_total,
                                 off_t ul_now);

extern "C" {
using global_init_fn = Code (*)(long flags);
using version_info_fn = VersionInfo* (*)(int age);
using easy_init_fn = Easy* (*)();
using easy_cleanup_fn = void (*)(Easy*);
using easy_setopt_fn = Code (*)(Easy*, Option, ...);
using easy_getinfo_fn = Code (*)(Easy*, Info, ...);
using easy_pause_fn = Code (*)(Easy*, int bitmask);
using easy_strerror_fn = const char* (*)(Code);
using multi_init_fn = Multi* (*)();
using multi_add_handle_fn = MultiCode (*)(Multi*, Easy*);
using multi_remove_handle_fn = MultiCode (*)(Multi*, Easy*);
using multi_perform_fn = MultiCode (*)(Multi*, int* running);
using multi_poll_fn = MultiCode (*)(Multi*, WaitFd* extra, unsigned int extra_count, int timeout_ms,
                                    int* ready);
using multi_wakeup_fn = MultiCode (*)(Multi*);
using multi_info_read_fn = Message* (*)(Multi*, int* left);
using slist_append_fn = StringList* (*)(StringList*, const char*);
using slist_free_all_fn = void (*)(StringList*);
using ws_recv_fn = Code (*)(Easy*, void* buffer, size_t length, size_t* received,
                            const WsFrame** meta);
using ws_send_fn = Code (*)(Easy*, const void* buffer, size_t length, size_t* sent,
                            off_t fragment_size, unsigned int flags);
}

}  // namespace qev_part_http::curl
