/*
 * Maps a distribution id to its administrators' group; an id not listed falls to the empty string.
 */
#include "vadodor/config/admin_group.h"

#include "distrib.pb.h"

std::string cf_default_admin_group(ox::DistribId distribution)
{
    switch (distribution) {
    case ox::DI_UBUNTU:
    case ox::DI_DEBIAN:
    case ox::DI_LINUX_MINT:
    case ox::DI_NEON:
        return "sudo";
    case ox::DI_FEDORA:
    case ox::DI_CENTOS:
        return "wheel";
    case ox::DI_ASTRA:
        return "astra-admin";
    default:
        return {};
    }
}
