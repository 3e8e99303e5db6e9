/*
 * Checks which rasterizer, blend, depth-stencil and sampler descriptions a device accepts, and
 * with which result it turns others down. The States fixture sends each description through one
 * helper that ties together the result, the returned object and the number of log lines, on both
 * the record and the GL backend. Tables of refused descriptions start from the defaults and alter
 * what is needed for one fault. Two separate tests read the finished GL sampler objects back and
 * check the counters of the record device.
 */
#include "GfxTestSupport.h"

#include "platform/gfx/gl/glDevice.h"

#include <cmath>

using namespace gfx;
using gfxtest::Backend;

namespace {

// Counts log lines above Info level while it lives. The sink holds a pointer to this object, so it
// must be removed before the object goes away, which the destructor does. Use one at a time: the
// destructor sets an empty sink and does not bring back an earlier one.
class LogCount {
public:
    LogCount()
    {
        setLogSink([this](LogLevel level, const std::string&) {
            if (level != LogLevel::Info)
                ++lines;
        });
    }
    ~LogCount() { setLogSink(nullptr); }
    int lines = 0;
};

// Fixture run for each backend, with a new device for each test.
class States : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        device = gfxtest::makeDevice(GetParam());
        ASSERT_TRUE(device);
    }

    // Ok or the refusal, with one log line for each refusal and an object only on success.
    template <typename Desc, typename State>
    Result create(Result (Device::*call)(const Desc&, Ref<State>&), const Desc& desc)
    {
        // Has to exist before the call so that it sees the refusal being logged. The description
        // and state types are deduced from the member pointer, so one helper serves all four kinds
        // of state.
        LogCount log;
        Ref<State> made;
        const Result result = (device.get()->*call)(desc, made);
        EXPECT_EQ(result == Result::Ok, bool(made));
        EXPECT_EQ(log.lines, result == Result::Ok ? 0 : 1);
        return result;
    }

    Ref<Device> device;
};

TEST_P(States, RasterizerStatesTakeWhatTheRendererSets)
{
    // Goes through all 2 * 3 * 2 = 12 combinations, with multisampling on in each.
    for (FillMode fill : {FillMode::Solid, FillMode::Wireframe})
        for (CullMode cull : {CullMode::None, CullMode::Back, CullMode::Front})
            for (bool scissor : {false, true}) {
                RasterizerDesc desc;
                desc.fill = fill;
                desc.cull = cull;
                desc.scissor = scissor;
                desc.multisample = true;
                EXPECT_EQ(create(&Device::createRasterizerState, desc), Result::Ok);
            }
    // Applies one change to a default description. Defaults must therefore stay acceptable, or the
    // refusals below would no longer prove anything about the changed field.
    auto changed = [](auto change) {
        RasterizerDesc desc;
        change(desc);
        return desc;
    };
    // The two results differ in meaning: InvalidArg is for numbers that are no fill or cull mode,
    // Unsupported for meaningful settings the device does not offer.
    const struct {
        RasterizerDesc desc;
        Result expected;
    } refused[] = {
        {changed([](RasterizerDesc& d) { d.fill = FillMode(1); }), Result::InvalidArg},
        {changed([](RasterizerDesc& d) { d.cull = CullMode(4); }), Result::InvalidArg},
        {changed([](RasterizerDesc& d) { d.frontCounterClockwise = true; }), Result::Unsupported},
        {changed([](RasterizerDesc& d) { d.depthBias = 1; }), Result::Unsupported},
        {changed([](RasterizerDesc& d) { d.slopeScaledDepthBias = 0.5f; }), Result::Unsupported},
        {changed([](RasterizerDesc& d) { d.depthClip = false; }), Result::Unsupported},
        {changed([](RasterizerDesc& d) { d.antialiasedLine = true; }), Result::Unsupported},
    };
    for (const auto& c : refused)
        EXPECT_EQ(create(&Device::createRasterizerState, c.desc), c.expected);
}

TEST_P(States, BlendStatesTakeEveryFactorAndOperation)
{
    // Pairs each value with its mirror so that both sides see the full range in 10 * 5 = 50
    // states. For factor 3 and op 2 the destination is 8, the alpha operation 4 and the write mask
    // 3. The factors as masks run from 1 to 10, which fits in four bits.
    for (uint32_t factor = 1; factor <= 10; ++factor)
        for (uint32_t op = 1; op <= 5; ++op) {
            BlendDesc desc;
            desc.enable = true;
            desc.source = BlendFactor(factor);
            desc.destination = BlendFactor(11 - factor);
            desc.op = BlendOp(op);
            desc.opAlpha = BlendOp(6 - op);
            desc.writeMask = uint8_t(factor & 0xf);
            desc.alphaToCoverage = op == 3;
            EXPECT_EQ(create(&Device::createBlendState, desc), Result::Ok) << factor << " " << op;
        }
    auto changed = [](auto change) {
        BlendDesc desc;
        change(desc);
        return desc;
    };
    // Uses the first numbers outside the ranges, 0 and 11 for factors and 0 and 6 for operations,
    // and a write mask with a fifth bit. The last two are valid factors for colour but are refused
    // for alpha.
    const BlendDesc refused[] = {
        changed([](BlendDesc& d) { d.source = BlendFactor(0); }),
        changed([](BlendDesc& d) { d.destination = BlendFactor(11); }),
        changed([](BlendDesc& d) { d.op = BlendOp(6); }),
        changed([](BlendDesc& d) { d.opAlpha = BlendOp(0); }),
        changed([](BlendDesc& d) { d.writeMask = 0x10; }),
        changed([](BlendDesc& d) { d.sourceAlpha = BlendFactor::SourceColour; }),
        changed([](BlendDesc& d) { d.destinationAlpha = BlendFactor::InverseDestinationColour; }),
    };
    for (const BlendDesc& desc : refused)
        EXPECT_EQ(create(&Device::createBlendState, desc), Result::InvalidArg);
}

TEST_P(States, DepthStencilStatesTakeEveryComparisonAndOperation)
{
    // Comparisons and stencil operations both run from 1 to 8, so 9 - code is the mirror: code 3
    // goes with 6. Over the loop the front and back faces each see all eight values in every
    // member.
    for (uint32_t code = 1; code <= 8; ++code)
        for (bool write : {false, true}) {
            DepthStencilDesc desc;
            desc.depth = Comparison(code);
            desc.depthWrite = write;
            desc.stencil = true;
            desc.stencilReadMask = 0x0f;
            desc.stencilWriteMask = 0xf0;
            desc.front = {StencilOp(code), StencilOp(9 - code), StencilOp(code), Comparison(code)};
            desc.back = {StencilOp(9 - code), StencilOp(code), StencilOp(9 - code), Comparison(9 - code)};
            EXPECT_EQ(create(&Device::createDepthStencilState, desc), Result::Ok) << code;
        }
    auto changed = [](auto change) {
        DepthStencilDesc desc;
        change(desc);
        return desc;
    };
    // 0 and 9 are the neighbours of the valid range, tried on the depth test and on members of
    // both faces.
    const DepthStencilDesc refused[] = {
        changed([](DepthStencilDesc& d) { d.depth = Comparison(0); }),
        changed([](DepthStencilDesc& d) { d.depth = Comparison(9); }),
        changed([](DepthStencilDesc& d) { d.front.fail = StencilOp(0); }),
        changed([](DepthStencilDesc& d) { d.front.test = Comparison(9); }),
        changed([](DepthStencilDesc& d) { d.back.pass = StencilOp(9); }),
        changed([](DepthStencilDesc& d) { d.back.depthFail = StencilOp(0); }),
    };
    for (const DepthStencilDesc& desc : refused)
        EXPECT_EQ(create(&Device::createDepthStencilState, desc), Result::InvalidArg);
}

TEST_P(States, SamplerStatesAreCheckedAndMadeOnce)
{
    auto changed = [](auto change) {
        SamplerDesc desc;
        change(desc);
        return desc;
    };
    // Includes edges of the accepted range: an anisotropy of 16, and equal minimum and maximum
    // levels.
    const SamplerDesc accepted[] = {
        SamplerDesc(),
        changed([](SamplerDesc& d) { d.filter = Filter::Point; }),
        changed([](SamplerDesc& d) {
            d.filter = Filter::Anisotropic;
            d.maxAnisotropy = 16;
        }),
        changed([](SamplerDesc& d) {
            d.filter = Filter::ComparisonBilinear;
            d.comparison = Comparison::Greater;
        }),
        changed([](SamplerDesc& d) {
            d.mipBias = -1.0f;
            d.minLevel = 1;
            d.maxLevel = 1;
        }),
    };
    for (const SamplerDesc& desc : accepted)
        EXPECT_EQ(create(&Device::createSamplerState, desc), Result::Ok);
    // A comparison filter needs a suitable comparison: left at the default or set to Equal it is
    // refused, while Greater is accepted above. NaN has a case of its own because each ordered
    // comparison with it is false, so a test such as "bias > limit" would let it through. Levels 2
    // and 1 are refused for being in the wrong order.
    const SamplerDesc refused[] = {
        changed([](SamplerDesc& d) { d.filter = Filter(0x1); }),
        changed([](SamplerDesc& d) { d.u = AddressMode(4); }),
        changed([](SamplerDesc& d) { d.w = AddressMode(0); }),
        changed([](SamplerDesc& d) { d.filter = Filter::ComparisonBilinear; }),
        changed([](SamplerDesc& d) {
            d.filter = Filter::ComparisonBilinear;
            d.comparison = Comparison::Equal;
        }),
        changed([](SamplerDesc& d) { d.comparison = Comparison(9); }),
        changed([](SamplerDesc& d) { d.mipBias = 16.0f; }),
        changed([](SamplerDesc& d) { d.mipBias = std::nanf(""); }),
        changed([](SamplerDesc& d) { d.maxAnisotropy = 17; }),
        changed([](SamplerDesc& d) {
            d.filter = Filter::Anisotropic;
            d.maxAnisotropy = 0;
        }),
        changed([](SamplerDesc& d) { d.minLevel = 2, d.maxLevel = 1; }),
        changed([](SamplerDesc& d) { d.minLevel = -1; }),
    };
    for (const SamplerDesc& desc : refused)
        EXPECT_EQ(create(&Device::createSamplerState, desc), Result::InvalidArg);
}

// What each filter and address mode becomes in the GL sampler object.
TEST(GlSamplers, FiltersAndAddressModesMapToTheSamplerObject)
{
    Ref<Device> device = gfxtest::makeDevice(Backend::Gl);
    ASSERT_TRUE(device);
    // The cast is valid because this device was made with Backend::Gl; a record device is a
    // different type.
    auto& gl = static_cast<gl::GlDevice&>(*device);
    // GL has no mip choice in the magnification filter, so Bilinear and Trilinear differ in the
    // minification filter alone.
    const struct {
        Filter filter;
        GLint min, mag;
    } filters[] = {
        {Filter::Point, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {Filter::Bilinear, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
        {Filter::Trilinear, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {Filter::Anisotropic, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {Filter::ComparisonBilinear, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    };
    const struct {
        AddressMode mode;
        GLint wrap;
    } modes[] = {{AddressMode::Wrap, GL_REPEAT}, {AddressMode::Mirror, GL_MIRRORED_REPEAT},
                 {AddressMode::Clamp, GL_CLAMP_TO_EDGE}};
    for (const auto& f : filters)
        for (const auto& m : modes) {
            SamplerDesc desc;
            // u and w follow the table while v keeps its default. With Wrap, S and R must read
            // GL_REPEAT and T must stay GL_CLAMP_TO_EDGE, which would reveal mixed-up axes.
            desc.filter = f.filter;
            desc.u = m.mode;
            desc.w = m.mode;
            // Set for all filters although only Anisotropic may use it: that one must read back 8,
            // the others 1. In the same way Less is always given, but compare mode may be on for
            // the comparison filter alone.
            desc.maxAnisotropy = 8;
            desc.comparison = Comparison::Less;
            desc.mipBias = -1.0f;
            Ref<SamplerState> made;
            ASSERT_EQ(device->createSamplerState(desc, made), Result::Ok);
            const GLuint name = static_cast<gl::GlSamplerState*>(made.get())->name;
            // The queries below go straight to GL, which acts on the current context, so the
            // device's context has to be made current first.
            gl.makeCurrent();
            GLint value = 0;
            glGetSamplerParameteriv(name, GL_TEXTURE_MIN_FILTER, &value);
            EXPECT_EQ(value, f.min);
            glGetSamplerParameteriv(name, GL_TEXTURE_MAG_FILTER, &value);
            EXPECT_EQ(value, f.mag);
            glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_S, &value);
            EXPECT_EQ(value, m.wrap);
            glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_T, &value);
            EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
            glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_R, &value);
            EXPECT_EQ(value, m.wrap);
            glGetSamplerParameteriv(name, GL_TEXTURE_COMPARE_MODE, &value);
            EXPECT_EQ(value, f.filter == Filter::ComparisonBilinear ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
            GLfloat number = 0;
            glGetSamplerParameterfv(name, GL_TEXTURE_MAX_ANISOTROPY, &number);
            EXPECT_EQ(number, f.filter == Filter::Anisotropic ? 8.0f : 1.0f);
            glGetSamplerParameterfv(name, GL_TEXTURE_LOD_BIAS, &number);
            EXPECT_EQ(number, -1.0f);
            GLfloat border[4] = {};
            glGetSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
            // Four components of 1 add up to 4, as an opaque white border does.
            EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 4.0f);
        }
}

TEST(StateRecord, CreationsAreCounted)
{
    Ref<Device> device = gfxtest::makeDevice(Backend::Record);
    ASSERT_TRUE(device);
    Ref<RasterizerState> rasterizer;
    Ref<BlendState> blend;
    Ref<DepthStencilState> depth;
    Ref<SamplerState> sampler;
    EXPECT_EQ(device->createRasterizerState(RasterizerDesc(), rasterizer), Result::Ok);
    EXPECT_EQ(device->createBlendState(BlendDesc(), blend), Result::Ok);
    EXPECT_EQ(device->createDepthStencilState(DepthStencilDesc(), depth), Result::Ok);
    // An anisotropy of 99 is out of range, so the fourth creation is refused. It still counts in
    // createState, giving 4 calls and 1 refusal.
    SamplerDesc bad;
    bad.maxAnisotropy = 99;
    EXPECT_NE(device->createSamplerState(bad, sampler), Result::Ok);
    EXPECT_EQ(device->recordStats()->createState, 4u);
    EXPECT_EQ(device->recordStats()->refused, 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, States, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
