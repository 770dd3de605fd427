/*
 * Finds the machine's capture devices and settles which set the engines see. ProbeInputDevices
 * lists inputs through libavdevice and asks each camera's driver for its picture sizes.
 * ChooseDevices combines that result with two setting strings and does not touch the hardware
 * itself. Synthetic devices travel in the same structures as real ones, told apart by an empty
 * input format, and SetInputDevices passes a complete set to the DeviceStore.
 */
#include "platform/mediaforge/inputdevices.h"

#include "platform/mediaforge/devicestore.h"
#include "platform/mediaforge/inputreader.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace mediaforge_ns {

namespace {

    const SyntheticCamera kDefaultCamera { "Synthetic Camera", { { 640, 480 }, { 1280, 720 } }, 25 };
    const char kSyntheticMicrophone[] = "Synthetic Microphone";

    // The capture sizes a video4linux2 device offers, in the order the driver lists them; a
    // stepwise range gives its largest size. Empty for nodes that capture no pictures (the metadata
    // nodes of USB cameras).
    std::vector<SyntheticMode> cameraModes(const std::string& path)
    {
        std::vector<SyntheticMode> modes;
        // Opened only to ask questions, so it should not block, and O_CLOEXEC keeps the descriptor
        // out of programs this process starts.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return modes;
        v4l2_capability capability {};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
            // When the driver fills device_caps, capabilities describes the whole physical device.
            // Testing that would let a camera's metadata node pass for a capture node.
            const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                   : capability.capabilities;
            if (caps & V4L2_CAP_VIDEO_CAPTURE) {
                v4l2_fmtdesc format {};
                format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                // The driver ends each enumeration by failing the ioctl for the first index past
                // its list.
                for (format.index = 0; ::ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
                    v4l2_frmsizeenum size {};
                    size.pixel_format = format.pixelformat;
                    for (size.index = 0; ::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                        SyntheticMode mode;
                        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                            mode = { int(size.discrete.width), int(size.discrete.height) };
                        else
                            mode = { int(size.stepwise.max_width), int(size.stepwise.max_height) };
                        // Drivers list sizes per pixel format, so 640 x 480 offered in two formats
                        // comes up twice but is kept once, at its first position.
                        const bool known
                            = std::any_of(modes.begin(), modes.end(), [&](const SyntheticMode& m) {
                                  return m.width == mode.width && m.height == mode.height;
                              });
                        // The engine reports sizes through uint16_t, so a side above 65535 could
                        // not be represented.
                        if (!known && mode.width > 0 && mode.height > 0 && mode.width <= 0xffff
                            && mode.height <= 0xffff)
                            modes.push_back(mode);
                        // A stepwise or continuous answer describes the whole range in its first
                        // entry. A range up to 1920 x 1080 thus adds that single mode.
                        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                            break;
                    }
                }
            }
        }
        ::close(fd);
        return modes;
    }

    // The inputs of one libavdevice input format, the default first; empty when it lists none.
    std::vector<std::pair<std::string, std::string>> listInputs(const char* formatName)
    {
        std::vector<std::pair<std::string, std::string>> inputs; // (url, description)
        const AVInputFormat* format = av_find_input_format(formatName);
        AVDeviceInfoList* list = nullptr;
        if (!format || avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
            // Failure can come before or after the list is allocated; the call accepts a null
            // list.
            avdevice_free_list_devices(&list);
            return inputs;
        }
        for (int i = 0; i < list->nb_devices; ++i) {
            const AVDeviceInfo* device = list->devices[i];
            if (!device || !device->device_name)
                continue;
            std::pair<std::string, std::string> input { device->device_name,
                device->device_description ? device->device_description : device->device_name };
            // Inputs a, b, c with default index 1 come out as b, a, c. An index that matches no
            // entry leaves the library's order.
            if (i == list->default_device)
                inputs.insert(inputs.begin(), input);
            else
                inputs.push_back(input);
        }
        avdevice_free_list_devices(&list);
        return inputs;
    }

    bool endsWith(const std::string& text, const std::string& tail)
    {
        // The size test comes first because the unsigned subtraction would wrap for a text shorter
        // than the tail.
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Whether the machine has a sound card that records: ALSA's capture nodes are pcmC<card>D<n>c.
    bool hasAlsaCapture()
    {
        DIR* folder = ::opendir("/dev/snd");
        if (!folder)
            return false;
        bool found = false;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            // pcmC0D0c matches as a capture node, while pcmC0D0p, a playback node, does not.
            if (name.rfind("pcmC", 0) == 0 && endsWith(name, "c"))
                found = true;
        }
        ::closedir(folder);
        return found;
    }

} // namespace

DeviceSet ProbeInputDevices()
{
    // Has to precede listInputs: av_find_input_format finds device formats only once libavdevice
    // is registered.
    RegisterDeviceInputs();
    DeviceSet found;
    for (const auto& [url, description] : listInputs("video4linux2")) {
        std::vector<SyntheticMode> modes = cameraModes(url);
        if (!modes.empty())
            found.cameras.push_back({ description, modes, 25, "video4linux2", url });
    }
    for (const auto& [url, description] : listInputs("pulse")) {
        if (!endsWith(url, ".monitor"))
            found.microphones.push_back({ description, "pulse", url });
    }
    // Tested after the monitors are filtered out, so a PulseAudio server that offers nothing but
    // monitors also leads to ALSA.
    if (found.microphones.empty() && hasAlsaCapture())
        found.microphones.push_back({ "default", "alsa", "default" });
    return found;
}

DeviceSet ChooseDevices(const char* syntheticCameras, const char* syntheticAudio, const DeviceSet& found)
{
    DeviceSet chosen;
    if (syntheticAudio) {
        const std::string audio = syntheticAudio;
        const auto x = audio.find('x');
        if (x != std::string::npos) {
            // atoi stops at the x, so "48000x1" gives 48000 and 1. Rate and channels are accepted
            // together or not at all: "48000x9" keeps the default 44100 and 2.
            const int rate = std::atoi(audio.c_str());
            const int channels = std::atoi(audio.c_str() + x + 1);
            if (rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 8) {
                chosen.audioRate = rate;
                chosen.audioChannels = channels;
            }
        }
    }
    // Being set is enough to shut out real devices, microphones included, since found is not read
    // in this branch.
    if (syntheticCameras) {
        std::vector<SyntheticCamera> cameras;
        // Only a failed parse brings in the default camera; a successful one that yields no
        // cameras leaves the set without any.
        if (!ParseSyntheticCameras(syntheticCameras, &cameras))
            cameras = { kDefaultCamera };
        for (const SyntheticCamera& camera : cameras)
            chosen.cameras.push_back(SyntheticCameraDevice(camera));
    } else {
        chosen.cameras = found.cameras;
        if (chosen.cameras.empty())
            chosen.cameras.push_back(SyntheticCameraDevice(kDefaultCamera));
        chosen.microphones = found.microphones;
    }
    // Serves both branches, so the chosen set has at least one microphone whatever the settings.
    if (chosen.microphones.empty())
        chosen.microphones.push_back({ kSyntheticMicrophone, {}, {} });
    return chosen;
}

DeviceSet SyntheticDeviceSet(const SyntheticSetup& setup)
{
    DeviceSet set;
    // No default camera is added here: a setup without cameras gives a set without cameras.
    for (const SyntheticCamera& camera : setup.cameras)
        set.cameras.push_back(SyntheticCameraDevice(camera));
    set.microphones.push_back({ kSyntheticMicrophone, {}, {} });
    set.audioRate = setup.audioRate;
    set.audioChannels = setup.audioChannels;
    return set;
}

CameraDevice SyntheticCameraDevice(const SyntheticCamera& camera)
{
    // The two empty strings are inputFormat and url; the first is what marks the camera as
    // synthetic.
    return { camera.name, camera.modes, camera.framesPerSecond, {}, {} };
}

void SetInputDevices(const DeviceSet& devices)
{
    DeviceStore::instance().set(devices);
}

} // namespace mediaforge_ns
