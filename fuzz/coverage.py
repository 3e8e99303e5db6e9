#!/usr/bin/env python3
"""Checks that each fuzz target's seeds reach the readers its notes name, in a clang tree built with
source-based coverage (see fuzz/README.md):

    coverage.py TREE SEEDS [TARGET...]          every target of READERS (or those named)
    coverage.py TREE SEEDS --list REGEX TARGET  the functions the target's seeds reach, filtered

TREE is the fuzz tree (TREE/fuzz/fuzz_<target>), SEEDS the folder fuzz/seeds.py wrote (one folder a
target). Each target runs once over its seed folder (-runs=0); the profile it writes is read with
llvm-profdata, and every function READERS names for the target must have run. A line a target:
"ok" with the count of named functions, or the names that did not run. Exit status 1 when any did
not, or a target did not run.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What each target's seeds must reach: pieces of demangled function names (a name matches when it
# holds the piece).
READERS = {
    "content_files": ["TrackInfoManager::readPrizes", "TrackInfoManager::readMPPrizes", "TrackInfoManager::readTrack",
                      "TrackInfoManager::readEvent", "EditorTips::readTips", "DLCHandler::readPackInfo",
                      "AwardInfoManager::readAwards", "AwardInfoManager::readFilter", "GearInfoManager::readItem",
                      "GearInfoManager::readBikes", "GearInfoManager::readPartSlots", "GearInfoManager::readRiderSlots",
                      "GearInfoManager::readPartColors", "GearInfoManager::readRiderColors"],
    "net_stream": ["splitDatagram", "processPacket", "receiveSingle", "decodeWindow", "decodeLZMAData"],
    "track_file": ["readCameras", "CameraObject::read", "loadContentPacks"],
    "gm_response": ["DynamicData::ReadFields", "AnyDataAdapter::ReadHolder"],
    "gm_ddl": ["DDL::ExtractHeld", "DynamicData::ReadFields", "AnyGatheringAdapter::ReadHolder"],
    "rdp_endpoint": ["validatePacket", "readPacket", "onData", "onOpen", "onRecords", "onClose", "onNack", "onSync",
                     "onProbe"],
    "swf_jpeg": ["gameswf::decode_jpeg"],
    "language_file": ["loadLanguageFile", "addStringLocked", "formatString", "expandVariables"],
    "save_slot": ["SaveSlots::loadFromDisk", "SaveSlots::keepDamagedFile", "SaveSlots::writeSlot", "SaveSlots::writeFile"],
    "config_files": ["GraphicConfig::Load", "GraphicConfig::Save", "GMVLoginInfo::load"],
    "leaderboard_row": ["ScoreMetaDataBitPacker::", "getLabelText", "formatByFormat"],
    "command_line": ["CommandLine"],
    "track_data_files": ["Track::loadBaseWorld", "loadObjectCategories", "loadObjectGroups", "loadWorldBlocks",
                         "loadWorldBlock", "TrackSettings::loadEnvironmentPresets", "applyTimeOfDayPreset",
                         "applyWeatherPreset", "loadMusicCollection", "VisualizationCollection::load",
                         "Program::readConfigXml", "Track::applyPhysicsSettings", "BikeInfoManager::readBikes",
                         "BikeInfoManager::readBike", "readConfigFile", "BikeInfo::checkConfig"],
    "font_file": ["glyph_freetype_provider::get_face", "render_glyph", "MenuDistanceField::build", "get_kerning"],
    "terrain_object": ["TerrainObject::read", "TerrainObject::write", "TerrainObject::clone"],
    "cached_mesh": ["PolygonMeshCached::run", "readBlock", "inflateBlock"],
    "material_inputs": ["MaterialInputBuilder::loadSource", "loadImage", "packFrames", "fillTransparentPixels",
                        "encodeNormals", "compose"],
    "user_track_names": ["UserTrack"],
    "sound_events": ["EventFileReader::open", "EventFileReader::read", "EventFileReader::readAll",
                     "EventFileReader::readRange", "SampleStream::open", "SampleStream::refill", "SampleStream::decode",
                     "SampleStreamAccess::read", "SampleStreamAccess::seek", "decodeSoundBankSample",
                     "readSoundBankIndex", "readEventProject"],
    "menu_movie": ["root::import_assets", "root::find_imported", "root::resolve_external_imports",
                   "player::create_movie"],
    "audio_collection": ["AudioCollection::findSound", "AudioCollection::listSounds", "AudioCollection::parameter", "DBLoader::loadText"],
    "avm1": ["action_decoder::decode", "action_decoder::decode_function", "action_decoder::decode_push"],
    "baked_mesh_file": ["BakedMeshFile::parse", "BakedMeshObject::loadMeshBytes"],
    "bike_image_state": ["Bike::RemoteImage::readHead", "Bike::RemoteImage::setInitialState"],
    "composite_state": ["RemoteCompositeObject::setInitialState", "RemoteObject::receiveState", "StateReader::quaternion"],
    "constraint_presets": ["PhysicsConnectionPresets::load"],
    "db_binary": ["DBLoader::load", "DBLoader::fillBlock"],
    "db_text": ["DBLoader::loadText", "DBLoader::scanElements", "DBLoader::addAttributes"],
    "dds_reader": ["DDSReader::parse"],
    "decal_polygon": ["DecalPolygon::read", "DecalPolygonData::read", "DecalPolygonData::readTags"],
    "endurance_buffer": ["EnduranceState::readRecord", "decodeLZMAData"],
    "foliage_map": ["FoliageMap::loadFromBytes", "FoliageMap::decodeCell"],
    "gfx_shader_object": ["gfx::parseShaderObject", "gfx::readShaderObject", "gfx::readStreamOutputObject"],
    "gfx_texture": ["readTextureFileHeader", "_loadTextureData"],
    "ghost_blob": ["BikeMovementDataPacker::unpackRecordFromLB"],
    "gm_cookie_store": ["platform::inet::parseCookieFile"],
    "gm_online_config": ["JobPopulateConfig::ParseBody"],
    "gm_request": ["ProtocolRequestBroker::ProcessMessage", "ProtocolRequestBroker::ProcessRequest",
                   "ClientProtocol::ProcessResponse", "NotificationEventManager::ProcessNotificationEvent"],
    "gm_ticket": ["KerberosAuthentication::ValidateConnectRequest", "TicketLayout::ReadTicketData",
                  "TicketLayout::ReadTicketAnswer", "TicketLayout::ReadAuthenticator"],
    "height_file": ["TerrainHeightMap::decodeTile", "TerrainHeightMap::inflateTile", "TerrainHeightMap::readRect",
                    "TerrainTileCache::load"],
    "hs_json": ["hs::PlayerCredentials::parse", "hs::readLoginAnswer", "hs::readRelationshipsAnswer",
                "hs::ServerFault::readJsonFault"],
    "input_record": ["UserInputRecorder::parseRecord", "decompressRecord"],
    "jpeg_levels": ["TextureConverter::decodeJpeg", "jpeg::decode"],
    "kz_hovservice_tasks": ["HovServiceGetAccountInfoTask::readAnswer", "HovServiceLoginWithSteamTask::readAnswer",
                            "HovServiceLookupVelbyIdByExternalLinkIdTask::readAnswer", "ParseHovServiceHttpError"],
    "lan_datagrams": ["LANSessionClient::handleDatagram", "LANSessionServer::handleDatagram", "lan_wire::readDescription"],
    "localized_format": ["localization::formatChecked"],
    "material_channel_expression": ["MaterialChannelExpression::MaterialChannelExpression", "MaterialChannelExpression::apply",
                                    "MaterialChannelExpression::evaluate"],
    "menu_compiler": ["gameswf::parser::parse", "action_decoder::decode"],
    "net_address": ["AddressURL::parse", "SocketAddress::parse", "address_text::parseIPv4"],
    "net_message": ["kz::Message::loadHeader", "MessageDispatcher::onStreamDataAvailable", "Stream::receiveSingle"],
    "object_collection": ["ObjectCollection::readCollection", "ObjectCollection::Category::readCategoryNode",
                          "ObjectCollection::readKeys"],
    "object_file": ["ObjectLoader::loadObject", "ObjectLoader::readChunk", "ObjectLoader::readLayerV5",
                    "ObjectLoader::readLegacyLayer", "ObjectLoader::readCollisionLayer"],
    "object_serializer": ["ObjectSerializer::read", "SceneObject::read", "MeshObject::read", "BoneObject::read",
                          "Camera::read", "LightObject::read", "ParticleEffectorObject::read", "ParticleEmitterObject::read",
                          "RibbonObject::read", "SingleBillboardSceneObject::read", "BillboardSetObject::read",
                          "DecalPolygonObject::read", "AnimationContainer::read"],
    "ogg_movie": ["VideoTheora::Decoding::readHeaders", "VideoTheora::Decoding::decodeVideo",
                  "VideoTheora::Decoding::decodeAudio"],
    "online_session_messages": ["JoinRequestBody, 13>::load", "GameSettingsBody, 1>::load", "SessionSettingsBody, 2>::load",
                                "UserSettingsBody, 10>::load", "UserFinishedBody, 11>::load", "RankingDataBody, 15>::load"],
    "online_ugc_metadata": ["readContentProperties", "readContentWithBlob", "readMetadataBlob"],
    "online_version_response": ["VersionResponse::load", "SystemInfoClient::onStreamDataReceived",
                                "ClientOnlineSubSystem::onVersion"],
    "pack_entry": ["FilePackFile::read", "decodeLZMA", "lzx::decode", "FileCache::readStreamed"],
    "pack_index": ["FilePack::readIndex", "FilePack::readAt"],
    "physics_record": ["BulletObject::read"],
    "png_reader": ["PNGImageLoader::read"],
    "profile_block": ["PlayerProfileData::loadAll", "ProfileStore::read", "MedalManager::load", "MoneyHandler::load",
                      "OptionsHandler::load", "UserGearHandler::load", "ProfileStatsHandler::load",
                      "GamePermanentVariables::load"],
    "script_api": ["sqbind::readCallable", "sqvm::Vm::execute"],
    "script_compile": ["sqvm::Parser::parse"],
    "script_preprocess": ["SquirrelVirtualMachine::preprocess", "SquirrelVirtualMachine::compileScript"],
    "script_restore": ["sqvm::Parser::parse", "sqvm::Vm::execute"],
    "script_run": ["sqvm::Parser::parse", "sqvm::Vm::execute"],
    "seed_collection": ["BuildingDefinition::parse", "readBuildingDefinitions"],
    "session_scores": ["LocalSessionScores::loadScores", "LocalSessionScores::readScores"],
    "shader_definition": ["Shader::loadShaderDefinitionFile", "Shader::readTechniques", "Shader::readVertexFormats",
                          "Shader::readConstantBuffers", "Shader::readTextures"],
    "shape_snapshot": ["BulletShapeCache::load", "readShapeRecord"],
    "sound_bank": ["readSoundBankIndex", "decodeSoundBankSample"],
    "sound_project": ["readEventProject", "readReverbProperties"],
    "stats_answers": ["DataTranslator::translateInGameStatsVOZForIDQuery",
                      "DataTranslator::translateInGameStatsVOZForIDAndFriendQuery", "DataTranslator::translateTrackBoard",
                      "DataTranslator::translateTotals", "DataTranslator::translateComparisonStatsVOZ",
                      "DataTranslator::translateItemsVOZ", "DataTranslator::translateItem", "DataTranslator::sortAndFilter",
                      "DataTranslator::copyItemWindow"],
    "stamp_collection": ["StampCollection::findStamp", "StampCollection::findDecal", "StampCollection::listStamps"],
    "swf_reader": ["swf_reader::read", "action_decoder::decode"],
    "tex_reader": ["TexImageLoader::read"],
    "text_markup": ["kz::formatTextField"],
    "tms_documents": ["TMSHandler::loadContentVersion", "TMSHandler::loadDevelopers", "TMSTickerText::loadData",
                      "TMSUGC::loadData", "TMSUGC::readFeeds", "ScoreRepair::parseRules"],
    "track_behaviour_chunks": ["TriggerSystem::", "SoundObjectManager::readChunk", "AreaConditionManager::readChunk",
                               "ForceObjectManager::readChunk", "AreaForceManager::readChunk",
                               "ParticleEffectManager::readChunk", "PhysicsConnectionManager::readChunk",
                               "BuildingSeedManager::readSeeds", "AreaClearManager::readChunk",
                               "TerrainModificationManager::readChunk", "ObjectGroupTable::read"],
    "track_companion": ["TrackLoader::loadMetadataFromBuffer", "TrackLoader::loadScoreFromBuffer",
                        "TrackLoader::loadThumbnailFromBuffer", "TrackLoader::loadReplayFromBuffer"],
    "velby_local_store": ["parseSteamConfig", "velby::parseAccount", "velby::parseAchievements", "velby::parseFriends",
                          "velby::parseParty"],
    "vt_decal_lists": ["VTBlockRendererGame::readLists", "VTBlockRendererGame::readBatch", "VTBlockRendererGame::loadTriangles"],
    "vt_page_files": ["VTPageFiles::readHeader", "VTPageFiles::readPage", "VTPageFiles::inflatePage"],
    "vx_http_url": ["HTTPURL::Parse"],
    "vx_nat_message": ["NATTraversalEngine::HandleMessage", "NATTraversalEngine::HandleProbe",
                       "NATTraversalEngine::HandleEchoReply", "NATTransportAdapter::Receive"],
    "vx_station_url": ["StationURL::Parse", "StationURL::ParseItems"],
    "vx_streams": ["BitStream::ReadBits", "CompressionAlgorithm::Decompress", "EncryptedTextStore::LoadText"],
    "vxudp_packet": ["Packet::Parse", "QueuingSocket::DecodeDatagram", "Packet::ExtractPayload"],
    "vxudp_receive": ["VXUDPStream::Receive", "VXUDPStream::ReceiveIncomingPacket"],
    "vxudp_stream": ["VXUDPStream::Receive", "VXUDPStream::ReceiveIncomingPacket"],
    "xml_parser": ["XMLParser::parse", "XMLReader::readElement", "XMLConfigLoader::load", "xml::decodeEntity"],
}


def tool(name):
    for candidate in (name, name + "-14"):
        if shutil.which(candidate):
            return candidate
    sys.exit("%s not found (package llvm-14)" % name)


def reached(tree, seeds, target, scratch):
    """Demangled names of the functions the target's seeds ran, or None when it did not run."""
    program = os.path.join(tree, "fuzz", "fuzz_" + target)
    folder = os.path.join(seeds, target)
    if not os.path.isfile(program):
        print("%s: no program" % target)
        return None
    # A target that writes its own seeds (ZV_FUZZ_SEEDS) writes them on its first run.
    os.makedirs(folder, exist_ok=True)
    if not os.listdir(folder):
        subprocess.run([program, "-runs=0", "-close_fd_mask=3", folder], env=dict(os.environ, ZV_FUZZ_SEEDS=folder,
                       LLVM_PROFILE_FILE=os.devnull), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    environment = dict(os.environ, ZV_FUZZ_SEEDS=folder, LLVM_PROFILE_FILE=os.path.join(scratch, target + "-%p.profraw"))
    run = subprocess.run([program, "-runs=0", "-close_fd_mask=3", "-rss_limit_mb=4096", folder], env=environment,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    if run.returncode != 0:
        print("%s: the run failed (%d): %s" % (target, run.returncode, run.stderr[-2000:]))
        return None
    raw = glob.glob(os.path.join(scratch, target + "-*.profraw"))
    merged = os.path.join(scratch, target + ".profdata")
    subprocess.run([tool("llvm-profdata"), "merge", "-sparse", "-o", merged] + raw, check=True)
    shown = subprocess.run([tool("llvm-profdata"), "show", "--all-functions", merged], check=True,
                           stdout=subprocess.PIPE, text=True, errors="replace").stdout
    names = []
    name = None
    for line in shown.splitlines():
        match = re.match(r"^  (\S.*):$", line)
        if match:
            name = match.group(1)
            continue
        count = re.match(r"^\s+Function count: (\d+)", line)
        if count and name is not None and int(count.group(1)) > 0:
            # Functions of one file only carry the file's name in front.
            names.append(name.rsplit(":", 1)[-1])
            name = None
    demangled = subprocess.run([tool("llvm-cxxfilt")], input="\n".join(names), check=True, stdout=subprocess.PIPE,
                               text=True, errors="replace").stdout
    return demangled.splitlines()


def main(argv):
    args = argv[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree, seeds = args[0], args[1]
    pattern = None
    if args[2:3] == ["--list"]:
        pattern = re.compile(args[3])
        targets = args[4:]
    else:
        targets = args[2:] or sorted(READERS)
    status = 0
    with tempfile.TemporaryDirectory() as scratch:
        for target in targets:
            functions = reached(tree, seeds, target, scratch)
            if functions is None:
                status = 1
                continue
            if pattern is not None:
                for function in sorted(set(functions)):
                    if pattern.search(function):
                        print(function)
                continue
            missing = [piece for piece in READERS.get(target, []) if not any(piece in f for f in functions)]
            if missing:
                status = 1
                print("%s: not reached: %s" % (target, ", ".join(missing)))
            else:
                print("%s: ok (%d named, %d functions ran)" % (target, len(READERS.get(target, [])), len(functions)))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
