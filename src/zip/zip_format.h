#pragma once

#include <cstdint>

// The numbers of the zip format that more than one of the reader's parts needs.
namespace ew::zip {

inline constexpr std::uint32_t kRecordSignature = 0x02014b50;  // a central directory record
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;   // a local header

// General purpose flag bits.
inline constexpr std::uint16_t kEncrypted = 1U << 0;
inline constexpr std::uint16_t kDescriptor = 1U << 3;  // sizes and CRC-32 follow the data
inline constexpr std::uint16_t kPatchedData = 1U << 5;
inline constexpr std::uint16_t kStrongEncryption = 1U << 6;
inline constexpr std::uint16_t kUtf8Name = 1U << 11;

inline constexpr std::uint16_t kZip64Field = 0x0001;  // the extra field's id

// A 16- or 32-bit field holding this says that its value is in the zip64 record or field.
inline constexpr std::uint16_t kIn64Of16 = 0xFFFF;
inline constexpr std::uint32_t kIn64Of32 = 0xFFFFFFFF;

}  // namespace ew::zip
