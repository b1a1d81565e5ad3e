#include "qev_part_http/curl_engine.hpp"

#include "linux/libcurl.hpp"

namespace qev_part_http {
namespace {

class InertControl final : public TransferControl {
public:
    void grant(uint32_t) override {}
    void cancel() override {}
};

}  // namespace

TransportCapabilities CurlEngine::capabilities() const { return libcurl().capabilities; }

std::shared_ptr<TransferControl> CurlEngine::start(PreparedRequest, TransferObserver observer) const {
    observer(transfer_event::Failed{HttpError::Unsupported()});
    return std::make_shared<InertControl>();
}

}  // namespace qev_part_http
