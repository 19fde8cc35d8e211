#pragma once
// The words in which the brief reporter names what a scan found.

#include <string>

namespace ox {
class Virus;
} // namespace ox
namespace md {
class Match;
} // namespace md

// The phrase of the virus's type, a blank and its name: "infected with X";
// "?" stands for a type without a phrase.
std::string oc_virus_text(const ox::Virus& virus);

// One finding of the mail service: "spam score 0.85", "header regex (a, b)";
// empty when no kind is set.
std::string oc_match_text(const md::Match& match);
