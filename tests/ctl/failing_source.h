#pragma once
// A file source for the chunk queue without a disk: every path is one file,
// empty, except that a path ending in `failing` gives `good` and then fails
// to read with EIO.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/exception.hpp>

#include "ctl/file_reader.h"

class failing_source_t : public oc_file_source_t {
public:
    failing_source_t(std::string good, std::string failing) : good_(std::move(good)), failing_(std::move(failing)) {}

    void for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks) override
    {
        for (const auto& path : paths)
            callbacks.file(oc_walked_file_t{path, {}, {}, {}});
    }

    std::unique_ptr<oc_file_reader_t> open(const oc_walked_file_t& file) override
    {
        bool fails = file.path.ends_with(failing_);
        return std::make_unique<reader_t>(file.path, fails ? good_ : "", fails);
    }

private:
    class reader_t : public oc_file_reader_t {
    public:
        reader_t(std::string path, std::string good, bool fails)
            : path_(std::move(path)), left_(std::move(good)), fails_(fails)
        {
        }
        std::size_t read(char* buffer, std::size_t size) override
        {
            if (left_.empty() && fails_)
                throw boost::filesystem::filesystem_error(
                    "read", path_, boost::system::error_code(EIO, boost::system::system_category()));
            std::size_t n = left_.copy(buffer, size);
            left_.erase(0, n);
            return n;
        }

    private:
        std::string path_, left_;
        bool fails_;
    };

    std::string good_, failing_;
};
