import QtQuick

// The newest spectrum in its rounded frame.
FramedImage {
    image_name: "live_fft_image"
}
