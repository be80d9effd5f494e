// Blank LAS 1.0, 1.1 and 1.2 headers, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "KELDARO_LiDAR.h"
#include "las_fixture.h"

namespace {

using Header = std::array<unsigned char, LAS_HEADER_SIZE>;

// The blank header written out field by field, independently of the layout
// declarations: little-endian integers, 1.0 as the IEEE bytes 00..00 F0 3F.
Header expectedBlank(unsigned char versionMinor) {
  Header h{};
  std::memcpy(&h[0], "LASF", 4);
  h[24] = 1;
  h[25] = versionMinor;
  std::memcpy(&h[58], "KELDARO LiDAR Utilities", 23);
  h[94] = 227;  // HeaderSize
  h[96] = 227;  // OffsetToData
  for (const size_t scale : {131, 139, 147}) {
    h[scale + 6] = 0xF0;
    h[scale + 7] = 0x3F;
  }
  return h;
}

template <typename Record>
Header blankFrom(void (*initialize)(Record*)) {
  Record record;
  std::memset(&record, 0xAA, sizeof record);  // every byte must be set
  initialize(&record);
  Header h;
  std::memcpy(h.data(), &record, h.size());
  return h;
}

TEST(BlankHeaders, SetEveryByteOfTheRecord) {
  const Header headers[] = {blankFrom(initialize_header10), blankFrom(initialize_header11),
                            blankFrom(initialize_header12)};
  for (unsigned char minor = 0; minor < 3; ++minor) {
    SCOPED_TRACE(int{minor});
    const Header expected = expectedBlank(minor);
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(int{headers[minor][k]}, int{expected[k]}) << "byte " << k;
    }
  }
}

class BlankHeaderFile : public keldaro_test::TempDirTest {};

TEST_F(BlankHeaderFile, IsRejectedUntilAWriterSetsTheFormat) {
  LAS12Header h;
  initialize_header12(&h);
  keldaro_test::Bytes bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  keldaro_test::writeFile("blank.las", bytes);
  int16_t code = 99;
  EXPECT_EQ(keldaro_test::stdoutOf([&] { code = check_las("blank.las"); }),
            "\nData format of blank.las (0) is incompatible with Length of Data Record (0)\n");
  EXPECT_EQ(code, -1);
}

}  // namespace
