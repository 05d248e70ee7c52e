// Renders one SVG picture into a PNG of an exact pixel size.
//
//   artgen IN.svg OUT.png WIDTH HEIGHT
//
// The whole SVG document is fitted into WIDTH x HEIGHT, so the game's pictures keep the size the
// layout expects even if an artist changes the SVG's own width and height. The PNG is written by
// cairo, which stores no time or host data: the same SVG gives the same bytes.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(void* o) const { g_object_unref(o); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

bool parseSize(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 16384) return false;
    out = static_cast<int>(value);
    return true;
}

int fail(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "artgen: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

int render(const std::string& in, const std::string& out, int width, int height) {
    GError* rawError = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_file(in.c_str(), &rawError));
    std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!handle) return fail(in, error ? error->message : "cannot read SVG");

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail(out, "cannot make surface");
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));

    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    rawError = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &rawError)) {
        error.reset(rawError);
        return fail(in, error ? error->message : "cannot render SVG");
    }
    cairo_surface_flush(surface.get());

    // Write beside the target and rename, so a failed run never leaves half a PNG that make trusts.
    std::error_code ec;
    const std::filesystem::path target(out);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string temp = out + ".tmp";
    if (cairo_surface_write_to_png(surface.get(), temp.c_str()) != CAIRO_STATUS_SUCCESS)
        return fail(out, "cannot write PNG");
    std::filesystem::rename(temp, target, ec);
    if (ec) return fail(out, ec.message());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc != 5 || !parseSize(argv[3], width) || !parseSize(argv[4], height)) {
        std::fprintf(stderr, "usage: artgen IN.svg OUT.png WIDTH HEIGHT\n");
        return 2;
    }
    return render(argv[1], argv[2], width, height);
}
