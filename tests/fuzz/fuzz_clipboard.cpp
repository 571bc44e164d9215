// The clipboard's classification from any set of formats and bytes, as another program can
// offer them: up to four formats, each a name from the list below (or any name) and bytes.
// An image format is decoded as the X11 clipboard does before the program sees it.
#include <QImage>
#include <QMimeData>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "clip/clipboard_capture.h"

namespace {

const char* const FORMATS[] = {
    "text/plain",
    "text/plain;charset=utf-8",
    "UTF8_STRING",
    "text/html",
    "text/uri-list",
    "image/png",
    "image/bmp",
    "x-special/gnome-copied-files",
    "application/x-qt-windows-mime;value=\"Biff8\"",
    "application/x-qt-windows-mime;value=\"XML Spreadsheet\"",
    "application/x-kde-passwordManagerHint",
    "x-kde-passwordManagerHint",
    "AutoCAD.r21",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    QMimeData mime;
    const int n = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(FORMATS));
        const std::string name = pick < std::size(FORMATS) ? std::string(FORMATS[pick])
                                                           : in.ConsumeRandomLengthString(40);
        const std::string bytes = in.ConsumeRandomLengthString(1 << 16);
        const QByteArray value(bytes.data(), static_cast<int>(bytes.size()));
        if (name.rfind("image/", 0) == 0) {
            const QImage image = QImage::fromData(value);
            if (!image.isNull())
                mime.setImageData(image);
        }
        mime.setData(QString::fromStdString(name), value);
    }
    const bool excel_copy_as_text = in.ConsumeBool();
    const bool format_status = in.ConsumeBool();
    (void)clip::ClipboardCapture::classify_mime(&mime, excel_copy_as_text, format_status);
    return 0;
}
