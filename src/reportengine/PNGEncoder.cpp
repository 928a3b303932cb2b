#include "reportengine/PNGEncoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPixelFormat>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace hypnova {

namespace {

constexpr size_t kIDATSize = 256 * 1024;

void Append32(QByteArray& AOut, uint32_t AValue) {
    const char bytes[4] = {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16),
                           static_cast<char>(AValue >> 8), static_cast<char>(AValue)};
    AOut.append(bytes, 4);
}

void AppendChunk(QByteArray& AOut, const char (&AType)[5], const unsigned char* AData, size_t ASize) {
    Append32(AOut, static_cast<uint32_t>(ASize));
    const qsizetype start = AOut.size();
    AOut.append(AType, 4);
    if (ASize > 0)
        AOut.append(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const auto* typed = reinterpret_cast<const Bytef*>(AOut.constData() + start);
    Append32(AOut, static_cast<uint32_t>(crc32(0, typed, static_cast<uInt>(ASize + 4))));
}

void Put32(unsigned char* AAt, uint32_t AValue) {
    AAt[0] = static_cast<unsigned char>(AValue >> 24);
    AAt[1] = static_cast<unsigned char>(AValue >> 16);
    AAt[2] = static_cast<unsigned char>(AValue >> 8);
    AAt[3] = static_cast<unsigned char>(AValue);
}

// The deflate stream of the filtered rows, written out as IDAT chunks as it fills.
class TIDATWriter {
public:
    // The full window; a hash table smaller than zlib's default, which stays in the cache: on the report's
    // pictures and pages a quarter faster, and the files no larger.
    explicit TIDATWriter(QByteArray& AOut) : FOut(AOut), FBuffer(kIDATSize) {
        FOk = deflateInit2(&FStream, Z_BEST_SPEED, Z_DEFLATED, 15, 6, Z_DEFAULT_STRATEGY) == Z_OK;
        FStream.next_out = FBuffer.data();
        FStream.avail_out = static_cast<uInt>(FBuffer.size());
    }
    ~TIDATWriter() { deflateEnd(&FStream); }
    TIDATWriter(const TIDATWriter&) = delete;
    TIDATWriter& operator=(const TIDATWriter&) = delete;

    bool Write(const unsigned char* AData, size_t ASize) {
        FStream.next_in = const_cast<Bytef*>(AData);
        FStream.avail_in = static_cast<uInt>(ASize);
        while (FOk && FStream.avail_in > 0) {
            FOk = deflate(&FStream, Z_NO_FLUSH) == Z_OK;
            Flush(false);
        }
        return FOk;
    }
    bool Finish() {
        FStream.avail_in = 0;
        while (FOk) {
            const int result = deflate(&FStream, Z_FINISH);
            FOk = result == Z_OK || result == Z_STREAM_END;
            Flush(result == Z_STREAM_END);
            if (result == Z_STREAM_END)
                break;
        }
        return FOk;
    }

private:
    void Flush(bool AAll) {
        const size_t used = FBuffer.size() - FStream.avail_out;
        if (used == 0 || (!AAll && FStream.avail_out > 0))
            return;
        AppendChunk(FOut, "IDAT", FBuffer.data(), used);
        FStream.next_out = FBuffer.data();
        FStream.avail_out = static_cast<uInt>(FBuffer.size());
    }

    QByteArray& FOut;
    std::vector<unsigned char> FBuffer;
    z_stream FStream{};
    bool FOk = false;
};

// Qt's painting can leave the upper halves of the vector registers in use, and zlib, built for SSE without
// AVX, then deflates at a third of its speed (the sample night's PNG pages took 25 ms each instead of 9)
// until they are cleared.
void ClearUpperVectorRegisters() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        __asm__ volatile("vzeroupper");
#endif
}

// The colours of an opaque bitmap that has no more than 256 of them, as a palette: line art (the report's
// pictures) then deflates as one byte a pixel instead of three.
class TPalette {
public:
    // False when the bitmap has more colours than a palette holds.
    bool Collect(const QImage& AImage) {
        for (int y = 0; y < AImage.height(); ++y) {
            const auto* pixels = reinterpret_cast<const QRgb*>(AImage.constScanLine(y));
            for (int x = 0; x < AImage.width(); ++x)
                if (Index(pixels[x]) < 0)
                    return false;
        }
        return true;
    }
    // The colour's place in the palette, added when it is new; -1 when the palette is full.
    int Index(QRgb APixel) {
        const uint32_t colour = APixel & 0xffffffu;
        if (colour == FLastColour)
            return FLastIndex;
        uint32_t slot = (colour * 2654435761u) >> (32 - kSlotBits);
        while (FSlots[slot].Used && FSlots[slot].Colour != colour)
            slot = (slot + 1) & (kSlots - 1);
        if (!FSlots[slot].Used) {
            if (FColours.size() == 256)
                return -1;
            FSlots[slot] = {colour, static_cast<uint8_t>(FColours.size()), true};
            FColours.push_back(colour);
        }
        FLastColour = colour;
        FLastIndex = FSlots[slot].Index;
        return FLastIndex;
    }
    const std::vector<uint32_t>& Colours() const { return FColours; }

private:
    static constexpr int kSlotBits = 10;
    static constexpr uint32_t kSlots = 1u << kSlotBits;
    struct TSlot {
        uint32_t Colour = 0;
        uint8_t Index = 0;
        bool Used = false;
    };
    TSlot FSlots[kSlots];
    std::vector<uint32_t> FColours;
    uint32_t FLastColour = 0xffffffffu; // no colour: colours have 24 bits
    int FLastIndex = -1;
};

} // namespace

QByteArray EncodePNG(const QImage& AImage) {
    if (AImage.isNull())
        return {};
    // More than 8 bits a channel (a picture of the template, say): Qt's writer keeps them.
    const QPixelFormat format = AImage.pixelFormat();
    if (format.redSize() > 8 || format.greenSize() > 8 || format.blueSize() > 8 || format.alphaSize() > 8 ||
        (format.colorModel() == QPixelFormat::Grayscale && format.bitsPerPixel() > 8)) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        return QImageWriter(&buffer, "png").write(AImage) ? png : QByteArray();
    }
    ClearUpperVectorRegisters();
    const bool alpha = AImage.hasAlphaChannel();
    // Shared, not copied, when the bitmap is in that format already.
    const QImage image = AImage.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const auto width = static_cast<size_t>(image.width());
    auto palette = std::make_unique<TPalette>();
    const bool indexed = !alpha && palette->Collect(image);
    const size_t channels = indexed ? 1 : alpha ? 4 : 3, rowBytes = width * channels;

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13] = {};
    Put32(header, static_cast<uint32_t>(image.width()));
    Put32(header + 4, static_cast<uint32_t>(image.height()));
    header[8] = 8;                                   // bits a channel or a palette index
    header[9] = indexed ? 3 : alpha ? 6 : 2;         // palette, RGBA or RGB
    AppendChunk(out, "IHDR", header, sizeof header); // compression, filtering and interlacing: the standard 0
    if (indexed) {
        std::vector<unsigned char> colours;
        for (const uint32_t colour : palette->Colours())
            colours.insert(colours.end(), {static_cast<unsigned char>(qRed(colour)),
                                           static_cast<unsigned char>(qGreen(colour)),
                                           static_cast<unsigned char>(qBlue(colour))});
        AppendChunk(out, "PLTE", colours.data(), colours.size());
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        unsigned char resolution[9] = {};
        Put32(resolution, static_cast<uint32_t>(image.dotsPerMeterX()));
        Put32(resolution + 4, static_cast<uint32_t>(image.dotsPerMeterY()));
        resolution[8] = 1; // per metre
        AppendChunk(out, "pHYs", resolution, sizeof resolution);
    }

    // Each row as bytes and as its difference from the row above ("Up", filter type 2).
    std::vector<unsigned char> above(rowBytes, 0), row(rowBytes), filtered(rowBytes + 1);
    filtered[0] = 2;
    TIDATWriter idat(out);
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* to = row.data();
        for (size_t x = 0; x < width && indexed; ++x)
            *to++ = static_cast<unsigned char>(palette->Index(pixels[x]));
        for (size_t x = 0; x < width && !indexed; ++x) {
            const QRgb pixel = pixels[x];
            *to++ = static_cast<unsigned char>(qRed(pixel));
            *to++ = static_cast<unsigned char>(qGreen(pixel));
            *to++ = static_cast<unsigned char>(qBlue(pixel));
            if (alpha)
                *to++ = static_cast<unsigned char>(qAlpha(pixel));
        }
        for (size_t i = 0; i < rowBytes; ++i)
            filtered[i + 1] = static_cast<unsigned char>(row[i] - above[i]);
        if (!idat.Write(filtered.data(), filtered.size()))
            return {};
        above.swap(row);
    }
    if (!idat.Finish())
        return {};
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace hypnova
