// Writes the X server's screen as a PPM picture (P6) to standard output: one
// GetImage of the root window, so the picture is what the server holds on the
// screen. (xwd -root composes the picture window by window when the screen
// has several visuals, and shows a window that overlaps another one black.)
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    std::printf("P6\n%d %d\n255\n", width, height);
    // In bands, so no single answer outgrows the request size limit.
    for (int y0 = 0; y0 < height; y0 += 64) {
        const int rows = height - y0 < 64 ? height - y0 : 64;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, static_cast<int16_t>(y0),
                                              static_cast<uint16_t>(width), static_cast<uint16_t>(rows), ~0u),
                                nullptr),
            &std::free);
        if (!image || image->depth != 24 ||
            xcb_get_image_data_length(image.get()) < width * rows * 4)
            return 1;
        // depth 24 comes as 32-bit little-endian pixels: blue, green, red, pad
        const uint8_t *p = xcb_get_image_data(image.get());
        for (int i = 0; i < width * rows; ++i, p += 4) {
            std::putchar(p[2]);
            std::putchar(p[1]);
            std::putchar(p[0]);
        }
    }
    xcb_disconnect(c);
    return 0;
}
