#include "config_daemon.h"

#include <string_view>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "common/lex_key.h"
#include "common/lex_map.h"
#include "root_appinfo.pb.h"
#include "standin_frame.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

// What a dotted path names of `tree`, as the daemon narrows it: of each level
// the first entry named by the path's next name, and of that entry's map only
// what the rest of the path names; an entry without a map whole.
ox::LexMap path_narrowed(const ox::LexMap& tree, std::string_view path)
{
    const cf_lex_path_step_t step = cf_lex_path_step(path);
    ox::LexMap kept;
    for (const ox::LexOption& option : tree.option())
        if (cf_lex_key_eq(option.key(), step.name)) {
            ox::LexOption& entry = *kept.add_option();
            if (step.rest && option.has_map()) {
                // Only the key and the narrowed map are copied onto the entry. Any other fields of
                // the option are left out on this branch.
                entry.set_key(option.key());
                *entry.mutable_map() = path_narrowed(option.map(), *step.rest);
            } else {
                // With no rest of the path, or an entry that holds no map, the whole option is
                // copied as it stands.
                entry = option;
            }
            break;
        }
    return kept;
}

// What the request's path names of `tree`; the whole tree without a path.
ox::LexMap narrowed(const ox::LexMap& tree, const auto& request)
{
    return request.has_section() ? path_narrowed(tree, request.section()) : tree;
}

} // namespace

// The servers are declared after the paths and mutex_ in the header, so both are built with the
// paths already set. Because destruction runs in reverse order, the servers are also destroyed
// before the records their handlers write to.
config_daemon_t::config_daemon_t(const std::string& dir)
    : public_path(dir + "/public"), admin_path(dir + "/admin"),
      public_(std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_public(fd); })),
      admin_(std::make_unique<unix_server_t>(admin_path, [this](int fd) { serve_admin(fd); }))
{
}

std::vector<ox::LexMap> config_daemon_t::patches() const
{
    // The copy is made under the lock, so the caller never reads patches_ while a handler is
    // appending to it.
    std::lock_guard<std::mutex> lock(mutex_);
    return patches_;
}

std::vector<std::string> config_daemon_t::asked_paths() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_paths_;
}

bool config_daemon_t::subscribed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return subscribed_;
}

void config_daemon_t::serve_public(int fd)
{
    using reply_t = ox::Vadodor2PublicMessage;
    for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
        reply_t reply;
        // The subscription is recorded before the reply is written, so a test that sees the
        // notification can also see subscribed() as true.
        if (request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                subscribed_ = true;
            }
            reply.set_tag(reply_t::APPINFO_NOTIFICATION);
            ox::AppInfo* component = reply.add_appinfo();
            component->set_app(ox::APP_FILE_CHECK);
            component->set_pid(2);
            // With this flag set, the first frame carries only the component's entry. The same
            // reply then gains the daemon's entry and is sent again below, so the second frame
            // repeats the component's entry.
            if (appinfo_without_daemon_first)
                write_frame(fd, reply);
            ox::AppInfo* daemon = reply.add_appinfo();
            daemon->set_app(ox::APP_VADODOR);
            daemon->set_pid(1);
            auto* root = daemon->MutableExtension(ox::root_info);
            // Each installed section becomes one entry with the same app, exe path and zero
            // install time; only the INI section differs.
            for (const std::string& section : installed) {
                ox::InstalledApp* app = root->add_installed_app();
                app->set_app(ox::APP_FILE_CHECK);
                app->set_exe_path("/bin/true");
                app->set_install_time(0);
                app->set_ini_section(section);
            }
        } else if (request.tag() == ox::Public2VadodorMessage::GET_LEXMAP_REQUEST) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A request without a section records the field's default empty string, which is
                // how asked_paths() reports "".
                asked_paths_.push_back(request.section());
            }
            reply = lexmap_reply<reply_t>(request);
        } else {
            // Tags other than these two get no reply, and the loop waits for the next frame.
            continue;
        }
        write_frame(fd, reply);
    }
}

void config_daemon_t::serve_admin(int fd)
{
    using reply_t = ox::Vadodor2AdminMessage;
    for (ox::Admin2VadodorMessage request; read_frame(fd, request);) {
        reply_t reply;
        if (request.tag() == ox::Admin2VadodorMessage::GET_LEXMAP_REQUEST) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                asked_paths_.push_back(request.section());
            }
            reply = lexmap_reply<reply_t>(request);
        } else if (request.tag() == ox::Admin2VadodorMessage::SET_LEXMAP_REQUEST) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The patch is stored verbatim before answering, and the answer is always the
                // scripted verdicts, whatever the patch held.
                patches_.push_back(request.lexmap());
            }
            reply.set_tag(reply_t::SET_LEXMAP_RESPONSE);
            *reply.mutable_setres() = verdicts;
        } else {
            continue;
        }
        write_frame(fd, reply);
    }
}

// Each flag the request sets adds its tree, narrowed by the request's path. With a limit of 100
// and a 150-byte reply, the refusal carries only the tag and an error reading "GET_LEXMAP_RESPONSE
// of 150 bytes passes the link's frame limit of 100 bytes".
template <typename Reply, typename Request>
Reply config_daemon_t::lexmap_reply(const Request& request) const
{
    Reply reply;
    reply.set_tag(Reply::GET_LEXMAP_RESPONSE);
    if (request.active())
        *reply.mutable_active_map() = narrowed(active, request);
    if (request.hardcoded())
        *reply.mutable_hardcoded_map() = narrowed(hardcoded, request);
    if (request.master())
        *reply.mutable_master_map() = narrowed(master, request);
    const std::size_t size = reply.ByteSizeLong();
    // A reply exactly at the limit still goes through, and the default limit of the size type's
    // maximum never refuses.
    if (size <= frame_limit)
        return reply;
    Reply refusal;
    refusal.set_tag(Reply::GET_LEXMAP_RESPONSE);
    refusal.mutable_error()->set_code(ox::EC_BAD_MESSAGE_SIZE);
    refusal.mutable_error()->set_what("GET_LEXMAP_RESPONSE of " + std::to_string(size) + " bytes passes the link's "
                                      + "frame limit of " + std::to_string(frame_limit) + " bytes");
    return refusal;
}

// For "A.B.C=x|y", keys are A, B and C. A and B become nested maps, and C becomes a list holding x
// and y.
ox::LexMap lex_tree(const std::vector<std::string>& lines)
{
    cf_lex_map_t tree;
    for (const std::string& line : lines) {
        std::size_t equals = line.find('=');
        std::vector<std::string> keys, items;
        boost::algorithm::split(keys, line.substr(0, equals), boost::algorithm::is_any_of("."));
        cf_lex_map_t* level = &tree;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i)
            level = &level->get(keys[i]).make_map();
        auto& list = level->get(keys.back()).make_list();
        std::string value = line.substr(equals + 1);
        // Splitting an empty string would yield one empty item, so the empty value is skipped to
        // leave "Section.Key=" as an empty list.
        if (!value.empty())
            boost::algorithm::split(items, value, boost::algorithm::is_any_of("|"));
        list.insert(list.end(), items.begin(), items.end());
    }
    ox::LexMap wire;
    tree.to_proto(&wire);
    return wire;
}
