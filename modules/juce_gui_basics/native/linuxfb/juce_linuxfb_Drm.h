/*
    The display side of the framebuffer layer: dumb buffers, page flippers,
    screens and the DRM device. Every device call goes through the seam
    (linuxfb::getPlatform()).
*/

namespace juce
{

class DrmScreen;

//==============================================================================
/** One dumb buffer on the DRM card. */
struct DrmBuffer
{
    explicit DrmBuffer (int drmFd) noexcept : fd (drmFd) {}
    ~DrmBuffer()   { release(); }

    bool create (int w, int h);
    bool addFramebuffer();
    bool map();
    void release();

    int fd;
    int32 width = 0, height = 0;
    uint32 pitch = 0;
    int32 bytesPerPixel = 0;
    uint32 handle = 0;
    uint32 framebufferId = 0;
    uint64 size = 0;
    void* mapping = MAP_FAILED;

    JUCE_DECLARE_NON_COPYABLE (DrmBuffer)
};

//==============================================================================
/** A cursor picture in a cursor buffer. The picture itself is made by the
    cursor code; screens and flippers only show it. */
class DrmCursor  : public ReferenceCountedObject
{
public:
    using Ptr = ReferenceCountedObjectPtr<DrmCursor>;

    static constexpr int size = 64;

    /** A 64 x 64 ARGB dumb buffer, mapped; false when the card refuses it. */
    bool createBuffer (int drmFd);

    int getHandle() const noexcept   { return buffer != nullptr && buffer->handle != 0 ? (int) buffer->handle : -1; }

    /** The picture as an image over the mapped buffer; invalid without a mapping. */
    Image getPicture();

    int32 hotX = 0, hotY = 0;
    std::unique_ptr<DrmBuffer> buffer;
};

//==============================================================================
/** Shows a screen's frames. A flip's DRM event carries the flipper's token,
    not its address: an event that arrives after the flipper is gone (hot-plug,
    shutdown) finds no flipper and is dropped. */
class DrmPageFlipper
{
public:
    DrmPageFlipper();
    virtual ~DrmPageFlipper();

    virtual void pageFlipped (unsigned int sequence, unsigned int seconds, unsigned int microseconds) = 0;
    virtual bool initialise (int modeWidth, int modeHeight) = 0;
    virtual int getNumBuffers() const = 0;
    virtual DrmBuffer* getBuffer (int index) = 0;
    virtual int nextBufferIndex() = 0;
    virtual bool present (int bufferIndex, DrmScreen&) = 0;
    virtual bool setCursor (uint32 crtcId, DrmCursor*) = 0;
    virtual bool moveCursor (uint32 crtcId, int x, int y) = 0;
    virtual Point<float> getTouchPosition (libinput_event_touch*, const DrmScreen&) = 0;
    virtual bool isReady() const = 0;

    /** The user data to pass with a flip request. */
    void* getFlipToken() const noexcept   { return reinterpret_cast<void*> ((uintptr_t) token); }

    /** The live flipper a flip event's user data names, or null. */
    static DrmPageFlipper* findByFlipToken (void* userData);

private:
    const uint64 token;

    JUCE_DECLARE_NON_COPYABLE (DrmPageFlipper)
};

/** Renders into one buffer of the logical size; the RGA2 blitter copies it,
    rotated, into one of two scan-out buffers of the mode's size, which is
    then flipped. Completions of the blitter's jobs arrive on its descriptor. */
class DrmRgaPageFlipper  : public DrmPageFlipper
{
public:
    DrmRgaPageFlipper (int drmFd, int rgaFd, int rotation, int touchRotation) noexcept
        : drmFd (drmFd), rgaFd (rgaFd), rotation (rotation), touchRotation (touchRotation) {}
    ~DrmRgaPageFlipper() override;

    void pageFlipped (unsigned int, unsigned int, unsigned int) override;
    bool initialise (int modeWidth, int modeHeight) override;
    int getNumBuffers() const override                  { return 1; }
    DrmBuffer* getBuffer (int index) override;
    int nextBufferIndex() override                      { return 0; }
    bool present (int bufferIndex, DrmScreen&) override;
    bool setCursor (uint32 crtcId, DrmCursor*) override;
    bool moveCursor (uint32 crtcId, int x, int y) override;
    Point<float> getTouchPosition (libinput_event_touch*, const DrmScreen&) override;
    bool isReady() const override                       { return ! needsModeSet; }

    /** The blitter finished this flipper's job (status 0: success). */
    void jobCompleted (uint32 status);

    int getRotation() const noexcept                    { return rotation; }

private:
    bool importBuffer (DrmBuffer&, uint32& rgaHandle);
    void releaseHandle (uint32& rgaHandle);

    int drmFd, rgaFd, rotation, touchRotation;
    DrmScreen* pendingScreen = nullptr;
    DrmBuffer renderBuffer { drmFd };
    OwnedArray<DrmBuffer> scanoutBuffers;
    int scanoutIndex = 0;
    uint32 renderRgaHandle = 0, scanoutRgaHandles[2] = { 0, 0 };
    AffineTransform cursorTransform;
    DrmCursor::Ptr rotatedCursor;
    int cursorHotX = 0, cursorHotY = 0;
    bool needsModeSet = true;
};

/** The rotation of the picture and of touches for a device-tree compatible text. */
struct BoardRotation
{
    int rotation = 0, touchRotation = 0;
};

BoardRotation getBoardRotation (const String& compatible);

/** Two dumb buffers scanned out alternately. */
class DrmDirectPageFlipper  : public DrmPageFlipper
{
public:
    explicit DrmDirectPageFlipper (int drmFd) noexcept : drmFd (drmFd) {}

    void pageFlipped (unsigned int, unsigned int, unsigned int) override;
    bool initialise (int modeWidth, int modeHeight) override;
    int getNumBuffers() const override                  { return buffers.size(); }
    DrmBuffer* getBuffer (int index) override           { return buffers[index]; }
    int nextBufferIndex() override                      { return backIndex ^= 1; }
    bool present (int bufferIndex, DrmScreen&) override;
    bool setCursor (uint32 crtcId, DrmCursor*) override;
    bool moveCursor (uint32 crtcId, int x, int y) override;
    Point<float> getTouchPosition (libinput_event_touch*, const DrmScreen&) override;
    bool isReady() const override                       { return ! needsModeSet; }

private:
    int drmFd;
    DrmScreen* pendingScreen = nullptr;
    OwnedArray<DrmBuffer> buffers;
    int backIndex = 0;
    int cursorHotX = 0, cursorHotY = 0;
    bool needsModeSet = true;
};

//==============================================================================
/** The pixels of one screen buffer, for JUCE's software renderer. */
class DrmImage  : public ImagePixelData
{
public:
    DrmImage (DrmBuffer& b, int logicalWidth, int logicalHeight)
        : ImagePixelData (Image::ARGB, logicalWidth, logicalHeight), buffer (b) {}

    std::unique_ptr<LowLevelGraphicsContext> createLowLevelContext() override;
    ImagePixelData::Ptr clone() override;
    std::unique_ptr<ImageType> createType() const override   { return std::make_unique<NativeImageType>(); }
    void initialiseBitmapData (Image::BitmapData&, int x, int y, Image::BitmapData::ReadWriteMode) override;

private:
    DrmBuffer& buffer;
};

//==============================================================================
/** One connected output: its buffers, what is dirty in each, and the render
    cycle idle -> timer armed -> render -> flip pending -> idle. */
class DrmScreen
{
public:
    DrmScreen (int drmFd, std::unique_ptr<DrmPageFlipper>, drmModeConnector*, uint32 crtcId,
               const drmModeModeInfo&, Rectangle<int> bounds);
    ~DrmScreen();

    bool createImages();
    void repaint (Rectangle<int> area);
    void render();
    void flipDone();
    void frameRefused();
    bool setCrtc (uint32 framebufferId);
    bool setCursor (DrmCursor::Ptr cursor);
    void moveCursor (int x, int y);

    struct BufferEntry
    {
        DrmScreen& owner;
        Image image;
        RectangleList<int> dirty;
    };

    int drmFd;
    std::unique_ptr<DrmPageFlipper> flipper;
    drmModeConnector* connector;
    uint32 crtcId;
    drmModeModeInfo mode;
    bool flipPending = false, redrawRequested = false;
    OwnedArray<BufferEntry> buffers;
    DrmCursor::Ptr defaultCursor, currentCursor;
    int32 cursorX = 0, cursorY = 0;
    Rectangle<int> bounds;
    bool cursorVisible = false;
    std::unique_ptr<linuxfb::OneShotTimer> renderTimer;
    int retryDelayMs = 0;             // wait before retrying a refused frame; 0 after a frame was accepted
    const uint64 serial = nextSerial();

private:
    static uint64 nextSerial() noexcept   { static uint64 last = 0; return ++last; }

    void paint (BufferEntry&);

    JUCE_DECLARE_NON_COPYABLE (DrmScreen)
};

//==============================================================================
/** The DRM card, the console and the screens (process-wide). */
class DrmDevice
{
public:
    static DrmDevice& getInstance();
    static DrmDevice* getInstanceWithoutCreating() noexcept   { return instance; }
    static void deleteInstance();

    bool open (String& whyNot);   // false with the failing step and its error in whyNot
    void scanScreens();
    void setCursorPosition (int x, int y);
    bool handleDrmEvents();
    bool handleRgaEvents();
    void handleDisplayHotplug();

    int getDrmFd() const noexcept        { return drmFd; }
    int getRgaFd() const noexcept        { return rgaFd; }

    /** The first screen, or null when no output is connected. */
    DrmScreen* getFirstScreen() const noexcept   { return screens.getFirst(); }

    int drmFd = -1, rgaFd = -1, ttyFd = -1;
    int savedKdMode = KD_TEXT;
    // Only a mode that was read is put back at close.
    bool kdModeSaved = false;
    bool isMaster = false;
    OwnedArray<DrmScreen> screens;
    Array<libinput_device*> pointerDevices;
    int32 cursorX = 0, cursorY = 0;

private:
    DrmDevice() = default;
    ~DrmDevice();

    std::unique_ptr<DrmPageFlipper> createFlipper (const BoardRotation&);
    static String readCompatible();

    static DrmDevice* instance;

    JUCE_DECLARE_NON_COPYABLE (DrmDevice)
};

} // namespace juce
