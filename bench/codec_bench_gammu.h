// The reference of the codec benchmark: Debian's libgammu, through its public
// PDU encode and decode calls only, on the same messages and to the same ends
// (hexadecimal PDU text out; sender, time stamp and text out).
#pragma once

#ifdef SMSGW_HAVE_GAMMU
#include <gammu.h>

#include <cstring>
#include <memory>
#include <string>

namespace bench {

class GammuCodec {
 public:
  GammuCodec() : parts_(std::make_unique<GSM_MultiSMSMessage>()), info_(std::make_unique<GSM_MultiPartSMSInfo>()) {
    di_ = GSM_GetGlobalDebug();
    GSM_SetDebugLevel("nothing", di_);
  }

  // One part from a filled message (the library's template use): the text set,
  // the frame encoded, written out as hexadecimal text.
  bool encode_single(const std::string& text, bool unicode, std::string* hex) {
    GSM_SMSMessage& sms = parts_->SMS[0];
    GSM_SetDefaultSMSData(&sms);
    sms.PDU = SMS_Submit;
    sms.UDH.Type = UDH_NoUDH;
    sms.Coding = unicode ? SMS_Coding_Unicode_No_Compression : SMS_Coding_Default_No_Compression;
    EncodeUnicode(sms.Text, text.c_str(), text.size());
    sms.Length = UnicodeLength(sms.Text);
    return encode_frame(&sms, hex);
  }

  // A text long enough for several parts: split and given headers by the
  // library, every part encoded; `hex` holds the parts one after the other.
  bool encode_long(const std::string& text, std::string* hex) {
    GSM_ClearMultiPartSMSInfo(info_.get());
    EncodeUnicode(buffer_, text.c_str(), text.size());
    info_->EntriesNum = 1;
    info_->Entries[0].ID = SMS_ConcatenatedTextLong;
    info_->Entries[0].Buffer = buffer_;
    if (GSM_EncodeMultiPartSMS(di_, info_.get(), parts_.get()) != ERR_NONE) return false;
    hex->clear();
    std::string part;
    for (int i = 0; i < parts_->Number; ++i) {
      if (!encode_frame(&parts_->SMS[i], &part)) return false;
      *hex += part;
    }
    return parts_->Number > 0;
  }

  // A DELIVER unit given as hexadecimal text with its service-centre part.
  bool decode(const std::string& hex, std::string* sender, std::string* text) {
    unsigned char bytes[400];
    const size_t n = hex.size() / 2;
    if (n > sizeof bytes) return false;
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    GSM_SMSMessage& sms = parts_->SMS[0];
    size_t pos = 0;
    if (GSM_DecodePDUFrame(di_, &sms, bytes, n, &pos, TRUE) != ERR_NONE) return false;
    *sender = DecodeUnicodeString(sms.Number);
    *text = DecodeUnicodeString(sms.Text);
    return sms.DateTime.Year > 0;
  }

 private:
  static int nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

  bool encode_frame(GSM_SMSMessage* sms, std::string* hex) {
    EncodeUnicode(sms->Number, "5551234", 7);
    sms->SMSC.Location = 0;
    sms->SMSC.Number[0] = sms->SMSC.Number[1] = 0;
    unsigned char frame[400];
    int length = 0;
    if (GSM_EncodeSMSFrame(di_, sms, frame, PHONE_SMSSubmit, &length, TRUE) != ERR_NONE) return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    hex->resize(2 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
      (*hex)[2 * i] = kHex[frame[i] >> 4];
      (*hex)[2 * i + 1] = kHex[frame[i] & 0xF];
    }
    return length > 0;
  }

  GSM_Debug_Info* di_;
  std::unique_ptr<GSM_MultiSMSMessage> parts_;
  std::unique_ptr<GSM_MultiPartSMSInfo> info_;
  unsigned char buffer_[2 * 2000];
};

}  // namespace bench
#endif
