// No encoder implementation reads a byte outside the piece it is given: each
// piece is placed against a page that cannot be read (after its last byte,
// and before its first), so a read past either end is a crash rather than
// an unnoticed look at neighbouring memory.
#include "qoi/qoi_encoder.hpp"
#include "support/byte_compare.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"
#include "support/tested_implementations.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace qoify {
namespace {

using testing::bytes;

// Readable pages between two that are not.
class fenced_memory {
public:
    explicit fenced_memory(std::size_t bytes)
        : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
          inside_((bytes + page_ - 1) / page_ * page_ + page_),
          size_(inside_ + 2 * page_)
    {
        void* mapped = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
        if (base_ != nullptr && ::mprotect(base_ + page_, inside_, PROT_READ | PROT_WRITE) != 0) {
            ::munmap(base_, size_);
            base_ = nullptr;
        }
    }
    ~fenced_memory()
    {
        if (base_ != nullptr) {
            ::munmap(base_, size_);
        }
    }
    fenced_memory(const fenced_memory&) = delete;
    fenced_memory& operator=(const fenced_memory&) = delete;

    [[nodiscard]] bool usable() const noexcept { return base_ != nullptr; }
    // `data` copied to end where the unreadable page after it begins.
    [[nodiscard]] std::span<const std::uint8_t> at_end(const bytes& data) const
    {
        std::uint8_t* start = base_ + page_ + inside_ - data.size();
        std::memcpy(start, data.data(), data.size());
        return {start, data.size()};
    }
    // `data` copied to begin where the unreadable page before it ends.
    [[nodiscard]] std::span<const std::uint8_t> at_start(const bytes& data) const
    {
        std::memcpy(base_ + page_, data.data(), data.size());
        return {base_ + page_, data.size()};
    }

private:
    std::size_t page_;
    std::size_t inside_;
    std::size_t size_;
    std::uint8_t* base_ = nullptr;
};

bytes encode(std::span<const std::uint8_t> pixels, std::uint8_t channels,
             encoder_implementation implementation)
{
    qoi_encoder encoder(channels, implementation);
    bytes out(qoi_encoder::encode_bound(pixels.size() / channels, channels) + qoi_encoder::finish_bound);
    std::size_t used = encoder.encode(pixels, out);
    used += encoder.finish(std::span(out).subspan(used));
    out.resize(used);
    return out;
}

class FencedPieces : public ::testing::TestWithParam<encoder_implementation> {};

INSTANTIATE_TEST_SUITE_P(Supported, FencedPieces,
                         ::testing::ValuesIn(testing::tested_encoder_implementations()),
                         [](const ::testing::TestParamInfo<encoder_implementation>& info) {
                             return std::string(info.param.name());
                         });

// Every class of content, in both modes, at sizes around every window,
// probe and stretch length, three and four channels.
TEST_P(FencedPieces, ReadNothingOutsideThePiece)
{
    const fenced_memory memory(8192 * 4);
    if (!memory.usable()) {
        GTEST_SKIP() << "cannot map memory with an unreadable page";
    }
    for (const int channels : {3, 4}) {
        for (const auto kind : testing::all_image_classes) {
            for (std::uint32_t pixels = 1; pixels <= 8192;
                 pixels = pixels < 200 ? pixels + 1 : pixels * 2 - 1) {
                const bytes image = testing::make_image(kind, pixels, 1, pixels, channels);
                const bytes want = testing::plain_qoi_encode(image, channels);
                const auto count = static_cast<std::uint8_t>(channels);
                SCOPED_TRACE(std::string(testing::image_class_name(kind)) + ", " + std::to_string(pixels) +
                             " pixels of " + std::to_string(channels));
                ASSERT_TRUE(testing::same_bytes(encode(memory.at_end(image), count, GetParam()), want));
                ASSERT_TRUE(testing::same_bytes(encode(memory.at_start(image), count, GetParam()), want));
            }
        }
    }
}

} // namespace
} // namespace qoify
