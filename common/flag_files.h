// The per-user flag files: what each holds, who writes it, who reads it and who removes it.
// (u: a player's user number, n: a node number, both %07d.) All are in the flag directory unless
// the game directory is named. Numbers are two-byte little-endian unless told otherwise. The
// player's own node removes every u<his>.* of the flag directory when he leaves, after his
// record is written back (game/session/leave_door); the list below names the other removers.
//
// Presence (common/node_presence):
//   GPLOGIN.LCK  no content; byte u held (shared lock) by the node that has player u logged in,
//                entry menu included. Writer: PlayerStore::setUserNumber; reader: the
//                maintenance, nodeGoesBy; never removed.
//   u.on         empty; the online flag, held (shared lock) while the player is in the game: a
//                flag nobody holds was left by a dead node. Writer: the entry (game/session/entry)
//                and a renumbering (PlayerStore::renumber); readers: presence checks, notes and
//                transfers, the maintenance; removers: leaving, renumbering, the maintenance.
//
// The player's state:
//   u.sts        his record, 205 bytes, as his node last published it (written whole and renamed
//                into place). Writers: PlayerStore::savePlayer, writeUserRecord (before the user
//                file) and renumber, so that it is never older than his record. Left by a node that
//                died, it is his newest state: whoever meets it first takes it in (his next login,
//                PlayerStore::changeStoredPlayer, which removes it with the write, the maintenance,
//                the recovery). Also read by live fights (the opponent's record). Removers:
//                leaving, the guarded write, the maintenance, the recovery.
//   u.tdp        the day stamp of his last visit. Writer and reader: the entry; remover: the
//                maintenance ("*.tdp").
//
// The maintenance's notices to a node that has the player online:
//   u.rnk        his new score slot. Writers: the maintenance, a score move of another node
//                (PlayerStore::tellSlot); reader and remover: his node (PlayerStore::takeUpRank,
//                which takes it from its name before reading it).
//   u.cng        his new user number after a renumbering. Writer: the maintenance; reader: his
//                node (PlayerStore::takeUpNumber), numberBeingLeft; removers: his node, the
//                maintenance ("*.cng", at its next run).
//   u.fgc        the new number of a renumbered player in a fight or with a challenge waiting,
//                left under his old one for his opponent once everything of the fight is under
//                the new number (and before the old online flag goes). Writer:
//                PlayerStore::renumber (the one file of the old number it leaves); reader and
//                remover: the opponent's node when it follows (game/street/online_fights), which
//                trusts it only where the opponent's record is published under the new number.
//
// Fights between players (game/street/fight_files, player_fights, online_fights):
//   u.bfa        on a sleeping target: the attacker's number; created exclusively. Writer: the
//                attacker (player_fights); readers: a second attacker, the target's login, the
//                maintenance (carries it over a renumbering); remover: the attacker, the target's
//                login (game/session/startup), the attacker's leaving.
//   u.bfo        on the attacker: the target's number. Writers: the attacker, the maintenance
//                (the target's new number); readers: the attacker, PlayerStore::renumber (carries
//                it and the target's .bfa); remover: the attacker, leaving.
//   u.chl        on the challenged: the challenger's number; created exclusively (a second
//                challenger is told the player is busy). Writer: the challenger (online_fights);
//                reader: the challenged node at its key wait (game/mail), which claims exactly the
//                challenge it saw; a renumbered challenger's node makes it name his new number
//                (PlayerStore::renumber); removers: the challenged taking or refusing it, the
//                challenger withdrawing it (only while it names him).
//   u.fgg        the fighter's mark: his opponent's number (rewritten when the opponent is
//                followed to a new number). Writer and remover: the fighter (a renumbering copies
//                it whole); readers: the opponent, a third attacker's busy test (which never
//                removes it).
//   u.atk        a strike for player u (a number of hit points, or a code). Writer: the opponent;
//                reader and remover: u's node.
//   u.kik        the winner's disease carried to a beaten player. Writer: the winner; reader and
//                remover: the loser's node.
//   u.swp        a weapon exchange for a loser still in the game: weapon and disease, one byte
//                each (a weapon byte that is no weapon is not taken). Writers: the winner, a
//                settled weapon note (game/player/trades); readers: the loser's leaving (under
//                GPTRADE.LCK), his next start-up, for a dead node's player the maintenance and the
//                recovery; removers: the same.
//
// Trades between players (game/player/trades.h: a fight's loot and weapon exchange):
//   GPTRADE.LCK  no content; held exclusively by whoever makes or settles a trade (file
//                operations only). Never removed.
//   p.lot        (p%07d.lot, the loser's number) loot pending, 160 bytes: the loser's money and
//                both players' names, before his record is stripped; r.lot (r%07d.lot, a free
//                number) the same loot in transit to the winner. c.lot (c%07d.lot, the winner's
//                number) the winner collecting it; w.lot (w%07d.lot, the winner's number) a weapon
//                exchange under way. Writers: the nodes of the two players; readers and removers:
//                whoever takes GPTRADE.LCK next (the players' nodes at a trade or leaving, a
//                login, the maintenance, the recovery), which finishes what a dead node left;
//                RESET.
//
// Notes between players (game/mail):
//   u.omg        online notes for player u, 76-byte OnlineNotes appended whole. Writer: any node
//                (a typed line, a notice); reader and remover: u's node at its key wait; the
//                maintenance removes those of players no longer online.
//   u.tmg        the writer's typing file: the lines of a message as they are typed. Writer,
//                reader and remover: the writing node.
//   t.mny        (t%07d.mny) a money transfer under way, 96 bytes (game/mail/transfers.h). Writer
//                and remover: the node making the transfer; readers: the player's next login, the
//                maintenance and the recovery, which finish a transfer a dead node left.
//
// Add-on modules (game/addons), in the game directory:
//   u.inf        the door information file given to a module. Writer: the module's start;
//                readers: the module, a sleeping attack (the player counts as away); removers:
//                the take-back, the next start-up.
//   n.sts, n.stt the exchange files of node n: the record (205 bytes) and the player as text.
//                Writer: the module's start and the module; reader: the take-back; removers: the
//                take-back, the node's next start-up, the maintenance ("n*.stt").
#pragma once
