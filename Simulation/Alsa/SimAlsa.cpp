#include "Alsa/SimAlsa.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

namespace KZ
{
namespace Sim
{

namespace
{

// The plugin alsa-lib loads; opening it here yields the same copy, so its
// fault switches are the ones the open PCMs see.
void* Plugin()
{
    static void* handle = dlopen (KZ_SIM_ALSA_PLUGIN, RTLD_NOW);
    return handle;
}

template <typename Fn>
Fn Entry (const char* name)
{
    void* plugin = Plugin();
    return plugin != nullptr ? reinterpret_cast<Fn> (dlsym (plugin, name)) : nullptr;
}

} // namespace

std::string AlsaScenarioRoot()
{
    return KZ_SIM_ALSA_HOME;
}

bool SelectAlsaScenario (const std::string& name)
{
    const std::string dir = AlsaScenarioRoot() + "/" + name;
    struct stat st {};

    if (stat ((dir + "/alsa/asoundrc").c_str(), &st) != 0)
        return false;

    setenv ("XDG_CONFIG_HOME", dir.c_str(), 1);
    snd_config_update_free_global();
    return true;
}

bool SetAlsaFault (const std::string& card, const std::string& fault, int value)
{
    auto fn = Entry<int (*) (const char*, const char*, int)> ("kzsim_set_fault");
    return fn != nullptr && fn (card.c_str(), fault.c_str(), value) == 0;
}

long long AlsaCounter (const std::string& card, const std::string& counter)
{
    auto fn = Entry<long long (*) (const char*, const char*)> ("kzsim_counter");
    return fn != nullptr ? fn (card.c_str(), counter.c_str()) : -1;
}

} // namespace Sim
} // namespace KZ
