// The program's stored texts, encoded. Made by tools/encode_text from src/res/texts.txt;
// do not edit by hand. Decode each with DecodeText just before its use.
#pragma once

namespace encoded_text {
constexpr const char kMissingDriver[] = "FHHCAMJIGZDGJPFRFZHXAWGHIHHFCRFJJGIXBAIOCAJFJTFICTBIDXBXAKBUAXGAIUFVHTAYDJFGAHINGGIAHTFVGWEMIFFZBKEXBCFKFUCJCDGREYBOBSBMAIFCFLISFEHCCCAQBKAXASEBCFDP";
constexpr const char kConfigDamaged[] = "JFIZCICBCVHQBRAADFAHALCWHLAPGMJDISGOGLETHFBZAPCDFPJCEDBPGTIABODYEJBWHCAMBPCNGMAEJGJJGIHXHUHJHSJTIVGK";
constexpr const char kConfigNewer[] = "JDHHABCLEXGOCZBCJRGFIFJLDRGVEHAUFYFLHRBYHUFNHSDQATIFBEFADNEGHTDVBLDJGFHOHTBCERCUJOIZILEICCIQFGAFASJNEFAZCGCHCDHKCGDBIXIXGHIKFNAMCGHYCOCV";
constexpr const char kHotKeyNone[] = "FQDO";
constexpr const char kRateSlow[] = "DWDLIEJMGVFXDM";
constexpr const char kRateNormal[] = "EFGIHSEQEVFLDAJJ";
constexpr const char kRateFast[] = "EGAXDWICBTEDIPGU";
constexpr const char kStopCaption[] = "JDGEJTADCIFE";
constexpr const char kStopAfterRecording[] = "FPDEFZFY";
constexpr const char kStartAfterRecording[] = "ITJGCFFT";
constexpr const char kFileCreateFailed[] = "FQDOFVEYFNAMBTDEDXHHFRGJARFADEBWHGAOHIGCBVBTAJELGPGHDAAOETIEIZFEJGEJBMIYFRDMBLAECRDYFEBEEMJMCGCWDKINHXEPCYFTFABCJRDUCFGTBJJAJDDU";
constexpr const char kScreenUnreadable[] = "FQDOFVEYJDHSCOEMHNALGQDYHPGTBXCJBXDKENEQGDGYECBCAQJFDZEK";
} // namespace encoded_text
