/*
 * Runs the game's window on SDL: a fixed 640x480 picture is uploaded to one texture and scaled to
 * the window with its proportions kept. create must succeed before there is anything to show;
 * configure, moveTo and resizeTo can then adjust the hidden window before show. pollEvent drives
 * input: it runs the pump hook, takes SDL events, passes raw ones to the input hook and turns
 * those the game needs into WindowEvents. destroy undoes create and may be called again.
 */
#include "platform/sdl/sdl_window.h"

#include "platform/sdl/sdl_keymap.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestrova::sdl {
namespace {

// Owns the window, renderer and texture. Methods that act on the window do nothing while there is
// none, so they may be called before create or after destroy.
class SdlWindow final : public SdlWindowHost {
 public:
  ~SdlWindow() override { destroy(); }

  bool create() override {
    // Leaves SIGINT and SIGTERM with their usual effect instead of turning them into SDL_QUIT.
    // Hints have to be set before the thing they affect: this one before SDL starts, the scale
    // quality before the texture is created.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
      return false;
    }
    // Set before the steps that can still fail, so destroy shuts the subsystems down even when no
    // window was made.
    videoUp_ = true;
    // Joysticks are optional: the game runs with the keyboard alone.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    // Hidden until show, so the player does not see it being moved and resized.
    window_ = SDL_CreateWindow("", 100, 100, 640, 480, SDL_WINDOW_HIDDEN);
    if (!window_) return false;
    return makeRenderer(true);
  }

  void configure(const WindowConfig& config) override {
    if (!window_) return;
    fullScreen_ = !config.windowed;
    SDL_SetWindowResizable(window_, config.resizable ? SDL_TRUE : SDL_FALSE);
    if (config.limitClientSize) {
      SDL_SetWindowMinimumSize(window_, 100, 100);
      SDL_SetWindowMaximumSize(window_, 640, 480);
    }
    // Desktop full screen keeps the monitor's own mode; the renderer's logical size does the
    // scaling.
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // vSync_ holds what makeRenderer asked for, so the renderer is touched only on a change.
    if (config.vSync != vSync_) {
      vSync_ = config.vSync;
      SDL_RenderSetVSync(renderer_, vSync_ ? 1 : 0);
    }
  }

  void moveTo(int left, int top) override {
    if (window_) SDL_SetWindowPosition(window_, left, top);
  }
  void resizeTo(int width, int height) override {
    if (window_) SDL_SetWindowSize(window_, width, height);
  }
  void show(bool maximised) override {
    if (!window_) return;
    SDL_ShowWindow(window_);
    // Full screen already covers the display, so maximising is left out there.
    if (maximised && !fullScreen_) SDL_MaximizeWindow(window_);
    SDL_RaiseWindow(window_);
  }

  std::optional<WindowPlacementRect> placement() const override {
    if (!window_) return std::nullopt;
    WindowPlacementRect r;
    SDL_GetWindowPosition(window_, &r.left, &r.top);
    SDL_GetWindowSize(window_, &r.width, &r.height);
    Uint32 flags = SDL_GetWindowFlags(window_);
    r.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    r.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return r;
  }

  void present(const FrameView& frame) override {
    if (!renderer_ || !texture_ || !frame.pixels) return;
    // The texture has one fixed size. A frame of another size is not uploaded, and the previous
    // picture is shown again. pitch counts pixels and SDL wants bytes: 640 pixels make 2560.
    if (frame.width == 640 && frame.height == 480)
      SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.pitch * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Also blackens the bars beside the picture, which the copy below does not cover.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void setTitle(const std::string& utf8) override {
    if (window_) SDL_SetWindowTitle(window_, utf8.c_str());
  }

  // Reduces the desktop format to the depths Windows names: 15 bits count as 16, 8 stays 8, and 32
  // is the answer when the mode cannot be read.
  int desktopBitsPerPixel() const override {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(displayIndex(), &mode) != 0) return 32;
    int bits = SDL_BITSPERPIXEL(mode.format);
    // A 24-bit desktop with padding is what Windows calls a 32-bit desktop.
    return bits >= 24 ? 32 : (bits > 8 ? 16 : bits);
  }
  int desktopWidth() const override {
    SDL_DisplayMode mode;
    return SDL_GetDesktopDisplayMode(displayIndex(), &mode) == 0 ? mode.w : 640;
  }
  int desktopHeight() const override {
    SDL_DisplayMode mode;
    return SDL_GetDesktopDisplayMode(displayIndex(), &mode) == 0 ? mode.h : 480;
  }
  int desktopRefreshRate() const override {
    SDL_DisplayMode mode;
    // SDL reports 0 for an unknown rate; 60 stands in, so callers do not get a zero from here.
    if (SDL_GetDesktopDisplayMode(displayIndex(), &mode) != 0 || mode.refresh_rate == 0) return 60;
    return mode.refresh_rate;
  }

  // Returns one event per call; out is meaningful only when the result is true. The hook runs
  // first on every call, even when no event is waiting, so work it does for SDL takes effect
  // before the pump.
  bool pollEvent(WindowEvent& out) override {
    if (pumpHook_) pumpHook_();
    SDL_Event e;
    // Events that translate handles entirely by itself are skipped here, so false means the queue
    // is empty.
    while (SDL_PollEvent(&e)) {
      if (translate(e, out)) return true;
    }
    return false;
  }

  void waitEvent(int ms) override {
    // Peek only: the event stays queued for pollEvent.
    SDL_PumpEvents();
    SDL_Event e;
    // SDL_PeepEvents does not pump, hence the call above. With nothing queued the whole time is
    // slept, and an event that arrives meanwhile is found by the next pollEvent.
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    SDL_Delay(static_cast<Uint32>(ms));
  }

  bool messageBox(std::string_view text, std::string_view caption, BoxKind kind) override {
    // A box cannot be seen over a full-screen game: leave full screen while it is up.
    bool wasFullScreen = window_ && fullScreen_;
    if (wasFullScreen) SDL_SetWindowFullscreen(window_, 0);
    // A string_view need not end in a zero byte, and data keeps pointers to these copies until the
    // box closes.
    std::string t(text), c(caption);
    // Button id 1 means OK or Yes. Escape answers 1 in a box with one button, but 0, "No", in a
    // question.
    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
                                                     {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"}};
    SDL_MessageBoxData data{};
    data.flags = kind == BoxKind::Ok ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // A window that is still hidden is not used as the box's parent.
    data.window = window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) ? window_ : nullptr;
    data.title = c.c_str();
    data.message = t.c_str();
    data.numbuttons = kind == BoxKind::Ok ? 1 : 2;
    data.buttons = kind == BoxKind::Ok ? okButtons : yesNoButtons;
    // Stays -1 if the box is closed without a button, which then counts as not confirmed.
    int pressed = -1;
    bool shown = SDL_ShowMessageBox(&data, &pressed) == 0;
    // fullScreen_ was not changed above, so it still agrees with the window after this.
    if (wasFullScreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!shown) {
      // No way to show it (no display server): say it on stderr, take the safe answer.
      std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
      return kind == BoxKind::Ok;
    }
    return pressed == 1;
  }

  void destroy() override {
    // The texture goes first because destroying a renderer frees its textures too; the window goes
    // last because the renderer draws into it.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // Cleared so that a second call, for example from the destructor, finds nothing to free.
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoUp_) {
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      videoUp_ = false;
    }
  }

  std::string driverName() const override {
    const char* video = SDL_GetCurrentVideoDriver();
    SDL_RendererInfo info{};
    std::string name = video ? video : "none";
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && info.name)
      name += std::string(" / ") + info.name;
    return name;
  }

  bool headless() const override { return false; }

  void warpPointer(int x, int y) override {
    if (!window_) return;
    // The picture may be scaled and letterboxed: map the logical point to window pixels.
    int w = 640, h = 480;
    SDL_GetWindowSize(window_, &w, &h);
    // The smaller ratio makes the whole picture fit. In a 1280x720 window the scale is min(2, 1.5)
    // = 1.5, the picture is 960 wide and left is 160, so logical (320, 240) lands on (640, 360).
    float scale = std::min(w / 640.0f, h / 480.0f);
    int left = static_cast<int>((w - 640 * scale) / 2), top = static_cast<int>((h - 480 * scale) / 2);
    SDL_WarpMouseInWindow(window_, left + static_cast<int>(x * scale), top + static_cast<int>(y * scale));
  }

  void setInputEventHook(InputEventHook hook) override { inputHook_ = std::move(hook); }
  void setPumpHook(std::function<void()> hook) override { pumpHook_ = std::move(hook); }

 private:
  int displayIndex() const {
    // The display the window is on, so the desktop queries follow it from monitor to monitor.
    // Without a window, or on an error, display 0 is used.
    int i = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    return i < 0 ? 0 : i;
  }

  bool makeRenderer(bool vSync) {
    vSync_ = vSync;
    Uint32 flags = vSync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, flags | SDL_RENDERER_ACCELERATED);
    // The software renderer is the fallback when no accelerated one can be made.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, flags | SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    SDL_RenderSetLogicalSize(renderer_, 640, 480);  // letterboxed 4:3, integer-free scaling
    // ARGB8888 takes 4 bytes a pixel, which is the factor present applies to the pitch. Streaming
    // suits a texture rewritten for each frame.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
    return texture_ != nullptr;
  }

  void toggleFullScreen() {
    fullScreen_ = !fullScreen_;
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  // Gives the raw event to the input hook where input needs it, then fills out if the game should
  // hear of it. False means the event ends here.
  bool translate(const SDL_Event& e, WindowEvent& out) {
    switch (e.type) {
      case SDL_QUIT:
        out = {WindowEvent::Kind::Close};
        return true;
      case SDL_WINDOWEVENT:
        // Comes before the inner switch so that events without a WindowEvent, such as the pointer
        // leaving, still reach the hook.
        if (inputHook_) inputHook_(e);
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            out = {WindowEvent::Kind::Close};
            return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            out = {WindowEvent::Kind::Activated};
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            out = {WindowEvent::Kind::Deactivated};
            return true;
          default:
            return false;
        }
      case SDL_KEYDOWN: {
        // Alt+Enter is kept from both the hook and the game, so it does not count as Return.
        // Repeats are swallowed without switching again. The key-up still reaches the hook, where
        // SdlInput::release ignores a key it never saw pressed.
        if (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
          if (!e.key.repeat) toggleFullScreen();
          return false;
        }
        if (inputHook_) inputHook_(e);
        out = {WindowEvent::Kind::KeyDown};
        // The same translation SdlInput uses, so both name a key alike. Unlike there, auto-repeat
        // is passed on as further KeyDown events.
        out.vk = vkFromKey(e.key.keysym.scancode, e.key.keysym.sym);
        out.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        // A key without a virtual-key code has reached the hook but gives no WindowEvent.
        return out.vk != 0;
      }
      case SDL_KEYUP:
      case SDL_JOYAXISMOTION:
      case SDL_JOYBALLMOTION:
      case SDL_JOYHATMOTION:
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
      case SDL_JOYDEVICEADDED:
      case SDL_JOYDEVICEREMOVED:
      case SDL_CONTROLLERAXISMOTION:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERDEVICEREMAPPED:
        if (inputHook_) inputHook_(e);
        return false;
      case SDL_MOUSEWHEEL:
        if (inputHook_) inputHook_(e);
        return false;
      case SDL_TEXTINPUT:
        if (inputHook_) inputHook_(e);
        out = {WindowEvent::Kind::Text};
        out.text = e.text.text;
        return true;
      case SDL_MOUSEBUTTONUP:
        if (inputHook_) inputHook_(e);
        return false;
      case SDL_MOUSEBUTTONDOWN:
        if (inputHook_) inputHook_(e);
        out = {WindowEvent::Kind::MouseDown};
        // SDL has already mapped mouse events to the renderer's logical size, so these are 640x480
        // coordinates. Which button was pressed is not passed on.
        out.x = e.button.x;
        out.y = e.button.y;
        return true;
      case SDL_MOUSEMOTION:
        if (inputHook_) inputHook_(e);
        out = {WindowEvent::Kind::MouseMove};
        out.x = e.motion.x;
        out.y = e.motion.y;
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Tells destroy whether there are subsystems to shut down.
  bool videoUp_ = false;
  // The mode asked for last, by configure or Alt+Enter; messageBox leaves it alone while it drops
  // out of full screen.
  bool fullScreen_ = false;
  bool vSync_ = true;
  InputEventHook inputHook_;
  std::function<void()> pumpHook_;
};

}  // namespace

// The caller owns the object; no SDL window exists until its create is called.
std::unique_ptr<SdlWindowHost> createSdlWindow() {
  return std::make_unique<SdlWindow>();
}

}  // namespace kestrova::sdl
