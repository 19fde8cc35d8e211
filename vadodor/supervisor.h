#pragma once
// Applies the configuration. For now it checks that the configuration file can
// be read and installs the daemon's log; staging the file into configurations,
// the sockets and the run list come with the configuration store.

#include <string>

class cf_inventory_t;

class cf_supervisor_t {
public:
    explicit cf_supervisor_t(cf_inventory_t& inventory);

    // Loads the configuration file, installs the log and starts the components
    // of the run list. Logs "IniStore: Cannot load config: <reason>" and throws
    // the bare code 102 when the file cannot be read.
    void start(const std::string& exe_path, const std::string& config_path, bool daemon);
    // Reads the configuration file again; throws the bare code 102 on failure.
    void reload();

private:
    void load(const char* failure);

    cf_inventory_t& inventory_;
    std::string config_path_;
};
